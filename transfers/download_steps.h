#pragma once
// The steps of a download's reception that its two files share
// (transfers/download_reception.cpp: the reply, the body and every end;
// transfers/download_replies.cpp: the replies of servents of today).
#include "transfers/http11.h"

#include <QString>
#include <QtGlobal>

namespace qv {

class Servent;
class Sockets;

namespace reception {

// Error numbers of the write message: the disk is full, any other failure.
constexpr int Disk_Full_Error = 61;
constexpr int File_Access_Error = 75;
// Not a write error: the body's bytes differ from those the file holds.
constexpr int Differs_Error = -1;
// The stages of a download, each with its deadline (Downloads::Deadlines).
enum : qint8 {
    Stage_Connecting = 0, // the connection is being made
    Stage_Head = 1,       // the request is sent: its reply's head is awaited
    Stage_First_Byte = 2, // the head took the body: its first byte is awaited
    Stage_Running = 3,    // the body comes, at least the rate floor over each window
};
// Sizes and offsets beyond this are not files (and would not fit a 64-bit offset).
constexpr double Max_File_Size = 9.0e15;
// A servent of today is asked the file a part of this size at a time (the
// rest when less is left), on one connection while it keeps it open. A part
// is long enough that its request and reply heads cost nothing beside it,
// and short enough that the source's upload slot is offered back between
// parts, as today's servents expect of a download.
constexpr qint64 Range_Chunk = 1024 * 1024;

bool Is_Running_Download(const Sockets& r);
void Clear_Buffer(Sockets& r);
// Ends a running download with a status text: the file is closed, the record
// released, the slot given back and the queue started.
void End_Download(Servent& S, Sockets& r, const QString& status);
// A write that failed: the download ends with an error status, then the user is told.
void Write_Failed(Servent& S, Sockets& r, const QString& description, int number);
// The download's own file is open, or is opened (created when new) and
// written at its end.
bool Ensure_File_Open(Servent& S, Sockets& r, QString* why);
// Writes body bytes at the file's position, never past the announced size.
bool Write_Body(Sockets& r, const char* data, qint64 n, QString* why, int* number);
// False, with the slot given back, when nobody shows the download any more.
bool Row_Still_Shown(Servent& S, Sockets& r);
// The opening of every reply that brings a body on slot i: the row is still
// shown, the slot is the download's, and its file is open. False when the
// download ended here (its slot given back, or a failure reported).
bool Take_Reply_Slot(Servent& S, Sockets& r, int i);
// An HTTP/1.1 body that reached its length ends its part: the next part is
// asked, or the download ends.
void Finish_If_Whole(Servent& S, Sockets& r);
// The body from offset on: the connection turns to transfer mode, the file
// goes to offset, the bytes that came with the header (from body_at in the
// buffer) are written, and a body that is already whole ends there.
void Start_Body(Servent& S, Sockets& r, int i, qint64 offset, qsizetype body_at);
// The download enters a stage of its watch, which starts now.
void Enter_Stage(Servent& S, Sockets& r, int stage);
// Body bytes as they came on the wire: decoded when sent in chunks, compared
// with those the file holds, written after them. False when the download
// ended here (a failure, or the end of a body sent in chunks).
bool Take_Body(Servent& S, Sockets& r, const char* data, qint64 n);
// Why a reply that brings a body is refused whatever its status: another
// content than the one asked, a transfer coding we do not read. Empty when
// neither.
QString Reply_Refusal(Servent& S, Sockets& r, const http::Reply& reply);

// The replies of servents of today (transfers/download_replies.cpp). Each
// answers false when the reply is not its case, leaving it to the seed's rules.
void Accept_Part(Servent& S, int i, const http::Reply& reply, qsizetype body_at); // 206
bool Wait_When_Told(Servent& S, Sockets& r, const http::Reply& reply, const QString& header);
bool Ask_By_Index_After(Servent& S, Sockets& r, const http::Reply& reply);
bool Whole_Already(Servent& S, Sockets& r, const http::Reply& reply);
// A part whose body is whole, on a connection its source keeps: the next
// part is asked on the same connection, the file staying open and the row's
// progress going on.
void Ask_Next_Part(Servent& S, Sockets& r);
// A kept connection that ended while the next part was being asked: the
// source let it go between two parts, and is dialled again for the rest
// (from the bytes on disk). False when the connection was not between parts.
bool Dial_Again_Between_Parts(Servent& S, Sockets& r);

} // namespace reception

} // namespace qv
