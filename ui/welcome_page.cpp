#include "ui/welcome_page.h"

#include "engine/servent.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QString Folder_List(const QString& folders)
{
    QStringList shown;
    for (const QString& f : folders.split(u';', Qt::SkipEmptyParts))
        shown << QStringLiteral("<b>%1</b>").arg(QDir::toNativeSeparators(f).toHtmlEscaped());
    return shown.join(QStringLiteral("<br>"));
}

QLabel* Paragraph(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

Welcome_Page::Welcome_Page(Servent& servent, QWidget* parent) : QDialog(parent), S(servent)
{
    setObjectName(QStringLiteral("Welcome_Page"));
    setWindowTitle(QStringLiteral("Welcome to Quorvane"));
    Choose_Folder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    };

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("<h3>Welcome to Quorvane</h3>"
                                              "Three things make it useful: files to share, a place for "
                                              "downloads, and a first peer to connect to."),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    lbl_Shared = Paragraph(this);
    lbl_Shared->setObjectName(QStringLiteral("lbl_Shared"));
    cmd_Share = new QPushButton(QStringLiteral("&Share a folder..."), this);
    cmd_Share->setObjectName(QStringLiteral("cmd_Share"));
    lbl_Downloads = Paragraph(this);
    lbl_Downloads->setObjectName(QStringLiteral("lbl_Downloads"));
    cmd_Downloads = new QPushButton(QStringLiteral("Change the &download folder..."), this);
    cmd_Downloads->setObjectName(QStringLiteral("cmd_Downloads"));
    lbl_Connect = Paragraph(this);
    lbl_Connect->setObjectName(QStringLiteral("lbl_Connect"));
    cmd_Start = new QPushButton(QStringLiteral("&Start"), this);
    cmd_Start->setObjectName(QStringLiteral("cmd_Start"));
    cmd_Start->setDefault(true);

    for (auto [label, button] : {std::pair{lbl_Shared, cmd_Share}, std::pair{lbl_Downloads, cmd_Downloads}}) {
        button->setAutoDefault(false); // Enter starts, wherever the focus is
        layout->addWidget(label);
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch();
        layout->addLayout(row);
    }
    layout->addWidget(lbl_Connect);
    auto* end = new QHBoxLayout;
    end->addStretch();
    end->addWidget(cmd_Start);
    layout->addLayout(end);

    connect(cmd_Share, &QPushButton::clicked, this, [this] {
        const QString folder = Choose_Folder(QStringLiteral("Choose a folder to share"));
        if (folder.isEmpty())
            return;
        S.options().cmd_Add_Share_Folder_Chosen(folder);
        S.options().cmd_Rescan_Click(); // the files are offered at once, not at the next start
    });
    connect(cmd_Downloads, &QPushButton::clicked, this,
            [this] { S.options().cmd_Save_Path_Chosen(Choose_Folder(QStringLiteral("Choose the download folder"))); });
    connect(cmd_Start, &QPushButton::clicked, this, &QDialog::accept);
    connect(&S, &Servent::Controls_Changed, this, &Welcome_Page::Refresh);
    Refresh();
    resize(460, sizeHint().height());
}

QString Welcome_Page::Shared_Text(const QString& shared_folders)
{
    if (shared_folders.split(u';', Qt::SkipEmptyParts).isEmpty())
        return QStringLiteral("<b>Sharing:</b> nothing yet. Others find what you share, and a servent that "
                              "shares nothing is welcome on few hosts. Choose a folder of files you may give away "
                              "(not your download folder).");
    return QStringLiteral("<b>Sharing:</b> the files in<br>") + Folder_List(shared_folders) +
           QStringLiteral("<br>More folders and the file types shared are on the Shared Files page of the options.");
}

QString Welcome_Page::Downloads_Text(const QString& download_folder)
{
    if (download_folder.isEmpty())
        return QStringLiteral("<b>Downloads:</b> no folder is set; a download cannot start until one is chosen.");
    return QStringLiteral("<b>Downloads</b> are saved in<br>") + Folder_List(download_folder) +
           QStringLiteral("<br>The Downloads page of the options changes it later.");
}

QString Welcome_Page::Connect_Text(const QString& port)
{
    return QStringLiteral(
               "<b>Connecting:</b> type the address and port of a peer (host:port) in the box on the "
               "Connections view (F2) and press Add. It can be a friend's servent or a host cache you know "
               "of; every peer met fills the host catcher, and later starts connect from it by themselves.<br>"
               "Others can connect to you when TCP port <b>%1</b> reaches this computer: forward it on your "
               "router, or choose another on the Your Connection page of the options.")
        .arg(port.toHtmlEscaped());
}

void Welcome_Page::Refresh()
{
    const std::pair<QLabel*, QString> shown[] = {
        {lbl_Shared, Shared_Text(S.C.txt_SearchPath)},
        {lbl_Downloads, Downloads_Text(S.C.Save_Path)},
        {lbl_Connect, Connect_Text(S.C.txt_Port)},
    };
    for (const auto& [label, text] : shown)
        if (label->text() != text)
            label->setText(text);
}

} // namespace qv
