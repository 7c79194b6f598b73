#pragma once
// The shared-file library: the local files offered to the network, numbered 1
// to N in the order the scan found them, and the local search over them.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace qv {

struct Shared_File {
    QString File_Path;
    QString File_Name;
    double File_Size = 0;
    QString ID;
    // Upper-cased once when the entry is made, for the search (beyond ASCII in
    // their canonical form, library/canonical_text.h). They view the
    // library's own store and stay valid while the entry is in the library.
    QStringView Upper_Name;
    QStringView Upper_Path;
};

class Shared_Files {
public:
    struct Scan_Options {
        QString folders;    // databasepath: folders separated by ";"
        QString extensions; // extlist: extensions separated by ";"
        bool scan_all = false;
        // Names that begin with "." (files and folders) are left out unless this is set.
        bool include_hidden = false;
        // Folders never walked whatever the shared folders say: the settings
        // folder (settings, state, lock) and the download folder.
        QStringList private_folders;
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
    // The result of a search by content: the one file at this position (none when there is none).
    void Search_Position(int position);

    bool Is_Shared_Extension(const QString& name) const;
    static bool Matches_Search(const QString& upper_text, const QString& normalised_query);
    static QString Normalise_Query(const QString& query);
    // Files never shared whatever the extension list says: partly downloaded
    // files (".part") and the program's own files and their temporary copies.
    static bool Is_Never_Shared(const char* name);

    Shared_File& Add_Shared_File(const QString& name, const QString& path, double size);
    void Clear_Shared_Files();

private:
    struct Walk; // one scan's options, progress and the folders being walked
    void Scan_Folder(const QString& path, Walk& walk);
    // upper_folder: the entry's folder with its final "/", upper-cased; null
    // when the path is to be upper-cased whole.
    Shared_File& Add_Entry(const QString& name, const QString& path, QStringView upper_folder, double size);
    void Clear_Search_Results();
    void Add_Result(const Shared_File& entry); // "ID;size;name"

    // Upper-cased texts back to back in blocks that never move.
    class Upper_Store {
    public:
        QStringView Add(QStringView upper_prefix, const QString& text); // prefix + text upper-cased
        void Clear();

    private:
        std::vector<std::unique_ptr<char16_t[]>> blocks_;
        qsizetype used_ = 0;
        qsizetype size_ = 0;
    };
    struct Search_Key {
        QStringView name, path;
    };

    std::vector<std::unique_ptr<Shared_File>> list_;
    // The search walks these in library order, through memory in one
    // direction rather than through one allocation per entry.
    std::vector<Search_Key> keys_;
    Upper_Store upper_names_;
    Upper_Store upper_paths_;
    // Share_Extensions upper-cased, rebuilt when the list changes.
    mutable QStringList extensions_source_;
    mutable std::unordered_set<std::u16string> extensions_upper_;
};

} // namespace qv
