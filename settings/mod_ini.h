#pragma once
// The settings file: a classic profile file (sections, key=value, CR LF).
// Reads see at most the first 499 characters of a value; writes create the
// file, the section and the key as needed and keep the rest of the file as
// it was (other keys, other sections, comments).
#include "core/private_files.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

QString Read_Ini_Value(const QString& section, const QString& key, const QString& file, const QString& default_value);
bool Write_Ini_Value(const QString& section, const QString& key, const QString& value, const QString& file);

// The longest value a read returns (the profile read's 500-character buffer).
constexpr int Ini_Value_Limit = 499;

// Write_File_Atomically (core/private_files.h) writes the file, owner-only.

// A profile file held in memory, so that many keys are read or written with
// one read and one write of the file. Read_Ini_Value and Write_Ini_Value are
// built on it.
class Ini_File {
public:
    enum class Load_Result { Loaded, Absent, Unreadable };

    // Reads the file. An absent file loads as empty. A file that exists but
    // cannot be read whole (no permission, too large) loads as empty and is
    // never written over by Save, so its keys are not lost.
    Load_Result Load(const QString& path);
    // Reads a file's bytes held in memory, as Load reads the file; more than
    // Max_File_Size bytes load as a file too large to read.
    Load_Result Load_Bytes(const QByteArray& bytes);
    // The value of key in section (names compared without regard to case),
    // cut to Ini_Value_Limit characters; the default when the key is absent.
    QString Read(const QString& section, const QString& key, const QString& default_value) const;
    // Sets key in section, adding the section at the end and the key after
    // the last key of its section when they are new.
    void Write(const QString& section, const QString& key, const QString& value);
    // Writes the lines (CR LF) to path atomically. False when the file was not
    // written, also when Load found a file it could not read; why says which.
    bool Save(const QString& path, QString* why = nullptr) const;
    QByteArray Bytes() const;

    // Files larger than this are not read (a settings file is a few kilobytes).
    static constexpr qint64 Max_File_Size = 4 * 1024 * 1024;

private:
    struct Section {
        QString header; // the header line as it stands
        QString name;
        QStringList lines;        // the lines after the header, as they stand
        QHash<QString, int> keys; // folded key name -> index in lines (first occurrence)
    };
    Section* Find_Section(const QString& name);
    const Section* Find_Section(const QString& name) const;
    void Parse(const QString& text);

    QStringList head_;              // lines before the first section header
    std::vector<Section> sections_; // in file order
    QHash<QString, int> by_name_;   // folded section name -> index in sections_ (first occurrence)
    bool writable_ = true;
};

} // namespace qv
