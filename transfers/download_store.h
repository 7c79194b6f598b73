#pragma once
// The files the downloads write: the download folder, the free name each
// download is stored under, its partial file and its rename once whole, and
// the slot carrying it (transfers/download_store.cpp). One per servent, held
// by the downloads.
#include "transfers/download_file.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace qv {

class Servent;

class Download_Store {
public:
    explicit Download_Store(Servent& s) : S(s) {}
    Download_Store(const Download_Store&) = delete;
    Download_Store& operator=(const Download_Store&) = delete;

    // The folder with a "/" at its end, empty when none is set; the name a
    // download is stored under when its own name is free (made safe, with
    // room for the partial file's suffix); a free final name, made safe too; the file a download writes, chosen
    // when it is first queued or started; its rename once whole; the slot
    // carrying it.
    QString Download_Folder() const;
    QString Local_File_Path(const QString& D_File_Name) const;
    QString Free_Name(const QString& wanted, const QString& owner) const;
    // sha1 names the content the download is for: a partial file of other
    // content is never resumed into, the download gets a file of its own.
    Download_File& Claim_Download_File(const QString& D_File_Name, const QByteArray& sha1 = {});
    QString Part_Path(const QString& D_File_Name) const;
    // The download's file as it is now: its final name once finished, else its partial file.
    QString Download_Path(const QString& D_File_Name) const;
    bool Finish_Download_File(const QString& D_File_Name, QString* why);
    void Forget_Download_File(const QString& D_File_Name); // once no row names it
    void Set_Download_Slot(const QString& D_File_Name, int slot);
    int Download_Slot(const QString& D_File_Name) const;
    QHash<QString, Download_File> Download_Files; // by D_File_Name: every queued or listed download
    // A full disk was reported and no download has written since.
    bool Disk_Full_Told = false;

private:
    Servent& S;
};

} // namespace qv
