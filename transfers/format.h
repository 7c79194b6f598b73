#pragma once
// Texts and small computations shared by the download and the upload side:
// the time-left text, the progress status of a transfer row, the transfer
// rate, and the status texts the rows are matched by.
#include <QString>
#include <QtGlobal>

namespace qv {

// Seconds to the short text shown after "Rem: ": "1 h 02 m", "1 m 05 s", "42 s".
QString Format_Time_Left(double seconds);

// Milliseconds from a 32-bit start tick to now; the tick wraps after about
// 49 days, so the difference is taken modulo 2^32.
qint64 Elapsed_Ms(qint64 now, qint32 start);

// Bytes per millisecond (shown as k/s) of a transfer that moved `moved` bytes
// in `elapsed_ms`; 0 when no time has passed.
double Transfer_Rate(double moved, qint64 elapsed_ms);

// "45.10% 3.2k/s Rem: 1 m 05 s": percent with two decimals, rate with one,
// time left from the bytes still to come ("Unknown" while the rate is 0).
QString Progress_Text(double percent, double rate, double bytes_left);

// The status and socket columns of lv_Download and lv_Upload.
constexpr int Col_Size = 1;
constexpr int Col_Status = 2;
constexpr int Col_Location = 3; // downloads
constexpr int Col_Up_Size = 3;  // uploads
constexpr int Col_Socket = 4;

// The last field of a download location that the user named himself (a
// magnet link's source), where a hit's location holds the connection it came
// on: such a source is dialled directly whatever its address.
inline const QString Direct_Source = QStringLiteral("direct");

// A finished row: "Comp" (complete), "Erro" (error, aborted downloads too),
// "Inte" (interrupted), "Abor" (aborted upload), "Dama" (content that does
// not match its hash).
inline bool Is_Finished_Download(const QString& status)
{
    return status.startsWith(QLatin1String("Comp")) || status.startsWith(QLatin1String("Erro")) ||
           status.startsWith(QLatin1String("Inte")) || status.startsWith(QLatin1String("Dama"));
}

// A finished download: "Complete", or, when its hit named its content and
// the bytes were found to be it, "Complete, SHA-1 verified". Every test of a
// row for completeness takes both.
inline const QString Complete_Status = QStringLiteral("Complete");
inline const QString Verified_Status = QStringLiteral("Complete, SHA-1 verified");
inline bool Is_Complete_Download(const QString& status)
{
    return status == Complete_Status || status == Verified_Status;
}

// The row of a download whose content did not match the hash its hit named.
inline const QString Damaged_Status = QStringLiteral("Damaged: content does not match its hash");
// The name the bytes of such a download are kept under, after its final name.
constexpr char16_t Damaged_Suffix[] = u".damaged";

// The status of a download whose connection ended before its body was whole:
// "Interrupted at 1,234,567 bytes", the bytes of its partial file.
QString Interrupted_Status(qint64 bytes);

// The status of a download that a pause of every transfer stopped: "Paused at
// 1,234,567 bytes". Such a row is neither running nor finished: resuming the
// transfers starts it again from its partial file, and Clear leaves it.
QString Paused_Status(qint64 bytes);
inline bool Is_Paused_Download(const QString& status)
{
    return status.startsWith(QLatin1String("Paused at "));
}

// What to do about a download file that cannot be written, after the system's
// own words: the folder is named (save_path, empty when none is set), and
// where to choose another.
QString Folder_Advice(const QString& save_path);

} // namespace qv
