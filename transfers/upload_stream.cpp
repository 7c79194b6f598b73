// Upload streaming: one timer serves every running upload in turn, at most
// 8192 bytes each per tick, read with a positioned read into one shared chunk.
// The slider sets the timer's interval. Also every end of an upload and the
// user's abort and clear.
//
// An upload is counted in Uploads_Running while its key is in Active_Uploads;
// every end gives the count back through Release_Count, so exactly once.
#include "core/text_numbers.h"
#include "engine/servent.h"
#include "transfers/format.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <new>

namespace qv {

namespace {

constexpr qint64 Chunk_Size = 8192;
constexpr int Slowest_Tick = 500;
constexpr int Fastest_Tick = 5;

bool Owns(const Sockets& r, const QString& key)
{
    return r.In_Use && r.Connection_Type == Type_Upload && r.Sock_List_Key == key;
}

// Takes the key out of Active_Uploads and gives its count back; nothing when
// the key was not counted (a push answer that never got its request, or an
// upload ended before).
void Release_Count(Servent& S, const QString& key)
{
    S.uploads().Forget_Progress(key);
    if (S.uploads().Active_Uploads.removeOne(key))
        --S.uploads().Uploads_Running;
}

bool Status_Is_Final(const QString& status)
{
    return status == QLatin1String("Complete") || status == QLatin1String("Aborted") ||
           status.startsWith(QLatin1String("Err"));
}

// The record of the upload with that key, -1 when none holds it.
int Find_Upload_Record(Servent& S, const QString& key)
{
    for (int n = 0; n <= S.connections().Max_Sock; ++n)
        if (S.connections().Has_Rec(n) && Owns(S.connections().Rec(n), key))
            return n;
    return -1;
}

void End_With_Status(Servent& S, Sockets& r, const QString& key, const QString& status)
{
    S.uploads().lv_Upload.Set_Sub(key, Col_Status, status);
    r.Kill_Me();
    Release_Count(S, key);
}

void Complete(Servent& S, Sockets& r, const QString& key)
{
    if (S.C.chk_AutoClearUploads)
        S.uploads().lv_Upload.Remove(key);
    else
        S.uploads().lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Complete"));
    Release_Count(S, key);
    if (r.Transfer.Keep_Alive)
        S.uploads().Next_Request(r.Sock_Index);
    else
        r.Kill_Me();
}

// One upload's turn at a tick.
void Serve(Servent& S, const QString& key)
{
    // The row names the connection. An upload whose row or connection is
    // gone ends here; the timer goes on with the others.
    const int row = S.uploads().lv_Upload.Find(key);
    if (row == 0) {
        const int n = Find_Upload_Record(S, key);
        if (n >= 0)
            S.connections().Rec(n).Kill_Me();
        Release_Count(S, key);
        return;
    }
    const int n = int(Val(S.uploads().lv_Upload.Sub(row, Col_Socket)));
    if (n < 0 || n > S.connections().Max_Sock || !S.connections().Has_Rec(n) || !Owns(S.connections().Rec(n), key)) {
        S.uploads().lv_Upload.Set_Sub(row, Col_Status, QStringLiteral("Error: Connection lost"));
        Release_Count(S, key);
        return;
    }
    Sockets& r = S.connections().Rec(n);

    // A client that takes nothing for the stall limit gives its slot back.
    if (S.uploads().Stalled(key)) {
        End_With_Status(S, r, key,
                        QStringLiteral("Error: Timed out: no byte for ") +
                            QString::number(S.uploads().Stall_Limit_Ms / 1000) + QStringLiteral(" s"));
        S.Changed();
        return;
    }
    if (!S.Socks.Is_Writable(n))
        return;
    if (r.TotalSent >= r.Transfer.Trans_End) {
        Complete(S, r, key);
        return;
    }

    // A file closed under the upload is opened again by its path and
    // read from TotalSent; a read that still fails ends this upload.
    if (!r.Transfer.Trans_File || !r.Transfer.Trans_File->isOpen()) {
        if (!r.Open_Trans_File(r.Transfer.Trans_FileName, false)) {
            End_With_Status(S, r, key, QStringLiteral("Error: ") + r.Transfer.Trans_File_Error);
            return;
        }
    }
    const qint64 want = std::min<qint64>(Chunk_Size, r.Transfer.Trans_End - r.TotalSent);
    if (S.uploads().Upload_Chunk.size() != Chunk_Size)
        S.uploads().Upload_Chunk.resize(Chunk_Size);
    const qint64 got = r.Transfer.Trans_File->seek(r.TotalSent) ? r.Transfer.Trans_File->read(S.uploads().Upload_Chunk.data(), want) : -1;
    if (got != want) {
        // The file shrank or cannot be read: its announced size can no longer be sent.
        End_With_Status(S, r, key,
                        got < 0 ? QStringLiteral("Error: ") + r.Transfer.Trans_File->errorString()
                                : QStringLiteral("Error: File is shorter than its size"));
        return;
    }

    // Nothing taken: the same bytes are read again at the next tick.
    const qint64 taken = S.Socks.Send_Bytes(n, S.uploads().Upload_Chunk.constData(), want);
    if (taken < 0)
        return;
    S.Stats.Add_Bytes_Out(double(taken));
    r.TotalSent += taken;
    if (taken > 0)
        S.uploads().Note_Progress(key);

    // 9 to 12.
    const double rate = Transfer_Rate(double(r.TotalSent - r.Transfer.Trans_Start), Elapsed_Ms(S.Tick(), r.StartTime));
    const qint64 length = r.Transfer.Trans_File->size();
    if (length > 0)
        S.uploads().lv_Upload.Set_Sub(
            row, Col_Status,
            Progress_Text(double(r.TotalSent) / double(length) * 100.0, rate, double(r.Transfer.Trans_End - r.TotalSent)));
    S.uploads().lv_Upload.Set_Sub(row, Col_Up_Size,
                                  QString::number(r.TotalSent) + QStringLiteral(" of ") + Dec(r.Transfer.Trans_File_Size));
}

template <class Action>
void Guarded(Servent& S, const char* procedure, const char* title, Action action)
{
    try {
        action();
    } catch (const std::bad_alloc& e) {
        S.prompts().Message_Box(
            QStringLiteral("Error in %1 7 %2").arg(QLatin1String(procedure), QString::fromLocal8Bit(e.what())),
            QLatin1String(title));
    } catch (const std::exception& e) {
        S.prompts().Message_Box(
            QStringLiteral("Error in %1 5 %2").arg(QLatin1String(procedure), QString::fromLocal8Bit(e.what())),
            QLatin1String(title));
    }
}

} // namespace

void Uploads::tmr_Upload_Timer()
{
    Take_Held();
    if (Uploads_Running <= 0) {
        if (held_.isEmpty())
            tmr_Upload.stop();
        return;
    }
    // In the order they were added. An upload that ends removes its own key,
    // so the walk goes over a copy and skips keys already gone.
    const QStringList keys = Active_Uploads;
    for (const QString& key : keys)
        if (Active_Uploads.contains(key))
            Serve(S, key);
}

void Uploads::Set_sld_Throttle(int value)
{
    // The slider's range; an interval of 0 would turn the timer into a busy loop.
    const int v = std::clamp(value, Fastest_Tick, Slowest_Tick);
    S.C.sld_Throttle = v;
    tmr_Upload.setInterval(v);
    S.C.sld_Throttle_Tip.clear();
    S.Changed();
}

void Uploads::Upload_Remote_Close(int i)
{
    if (!S.connections().Has_Rec(i) || S.connections().Rec(i).Connection_Type != Type_Upload)
        return;
    Sockets& r = S.connections().Rec(i);
    const QString key = r.Sock_List_Key;
    const int row = lv_Upload.Find(key);
    const QString status = row ? lv_Upload.Sub(row, Col_Status) : QString();
    // Closed after every byte was taken: complete, not an error.
    if (row != 0 && !status.startsWith(QLatin1String("Err")) && status != QLatin1String("Complete")) {
        if (r.TotalSent >= r.Transfer.Trans_End) {
            if (S.C.chk_AutoClearUploads)
                lv_Upload.Remove(key);
            else
                lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Complete"));
        } else {
            lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Error - Disconnected"));
        }
    }
    r.Kill_Me();
    Release_Count(S, key);
    S.Changed();
}

void Uploads::Upload_Error(int i, int /*number*/, const QString& description)
{
    // The socket events pass on the errors that ended the connection.
    if (!S.connections().Has_Rec(i) || S.connections().Rec(i).Connection_Type != Type_Upload)
        return;
    Sockets& r = S.connections().Rec(i);
    r.Close_Trans_File();
    const QString key = r.Sock_List_Key;
    const int row = lv_Upload.Find(key);
    if (row != 0 && lv_Upload.Sub(row, Col_Socket) == QString::number(i)) {
        lv_Upload.Set_Sub(row, Col_Status, QStringLiteral("Error: ") + description);
        Release_Count(S, key);
    }
    r.Kill_Me();
    S.Changed();
}

void Uploads::Upload_Overflow(int i)
{
    if (!S.connections().Has_Rec(i) || S.connections().Rec(i).Connection_Type != Type_Upload)
        return;
    Sockets& r = S.connections().Rec(i);
    const QString key = r.Sock_List_Key;
    lv_Upload.Set_Sub(key, Col_Status, QStringLiteral("Error: Buffer was too full"));
    Release_Count(S, key);
    r.Kill_Me();
    S.Changed();
}

void Uploads::Abort_Upload(const QString& key)
{
    Guarded(S, "Abort_Upload", "Kill Upload Error", [&] {
        const int row = lv_Upload.Find(key);
        if (row == 0 || Status_Is_Final(lv_Upload.Sub(row, Col_Status)))
            return;
        const int n = int(Val(lv_Upload.Sub(row, Col_Socket)));
        if (n >= 0 && n <= S.connections().Max_Sock && S.connections().Has_Rec(n) && Owns(S.connections().Rec(n), key))
            S.connections().Rec(n).Kill_Me();
        lv_Upload.Set_Sub(row, Col_Status, QStringLiteral("Aborted"));
        Release_Count(S, key);
        S.Changed();
    });
}

void Uploads::Clear_Uploads()
{
    Guarded(S, "Clear_Uploads", "Upload Selected Error", [&] {
        for (int row = lv_Upload.Count(); row >= 1; --row) {
            const QString status = lv_Upload.Sub(row, Col_Status);
            if (status.startsWith(QLatin1String("Erro")) || status.startsWith(QLatin1String("Comp")) ||
                status.startsWith(QLatin1String("Abor")))
                lv_Upload.Remove_At(row);
        }
        S.Changed();
    });
}

void Uploads::Abort_Selected_Uploads()
{
    for (const QString& key : lv_Upload.Get_Listview_Selected_Keys())
        Abort_Upload(key);
}

} // namespace qv
