#pragma once
// The shared-file library: the local files offered to the network, numbered 1
// to N in the order the scan found them, and the local search over them.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

struct Shared_File {
    QString File_Path;
    QString File_Name;
    double File_Size = 0;
    QString ID;
    // Upper-cased once at scan time, for the search.
    QString Upper_Name;
    QString Upper_Path;
};

class Shared_Files {
public:
    struct Scan_Options {
        QString folders;    // databasepath: folders separated by ";"
        QString extensions; // extlist: extensions separated by ";"
        bool scan_all = false;
        // "Error scanning " + path + " " + description, one per folder that fails.
        std::function<void(const QString& message)> error;
        // Progress: "Files scanned: " + Count.
        std::function<void(const QString& label)> progress;
    };

    // The result of the last search.
    QStringList Search_Results;
    int32_t Search_Results_FileName_Len = 0;
    double Total_Files_Size = 0;
    QStringList Share_Extensions;
    int32_t Last_File_ID = 0;

    void Scan_Files(const Scan_Options& options);
    int32_t Count() const { return int32_t(list_.size()); }
    const Shared_File* Item(const QString& id) const; // by key; nullptr when none
    const Shared_File* Item(int position) const;      // 1-based; nullptr when none
    const std::vector<std::unique_ptr<Shared_File>>& Entries() const { return list_; }

    // num_results: the most records; scan_path: match against the full path.
    void Search_Files(const QString& search_string, int num_results, bool scan_path);

    bool Is_Shared_Extension(const QString& name) const;
    static bool Matches_Search(const QString& upper_text, const QString& normalised_query);
    static QString Normalise_Query(const QString& query);

    Shared_File& Add_Shared_File(const QString& name, const QString& path, double size);
    void Clear_Shared_Files();

private:
    struct Walk; // one scan's options, progress and the folders being walked
    void Scan_Folder(const QString& path, Walk& walk);
    bool Is_Shared_Extension_Text(const QString& extension) const; // the text after the last "."
    void Clear_Search_Results();

    std::vector<std::unique_ptr<Shared_File>> list_;
    QHash<QString, Shared_File*> by_id_;
    // Share_Extensions upper-cased, rebuilt when the list changes.
    mutable QStringList extensions_source_;
    mutable QSet<QString> extensions_upper_;
};

} // namespace qv
