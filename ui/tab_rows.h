#pragma once
// A tab strip that wraps its tabs onto as many rows as its width needs, so
// that every tab shows at once and no scroll arrows appear. As on the
// desktops the options dialog was drawn for, the row that holds the current
// tab is the one next to the page; the other rows stand behind it.
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace qv {

class Tab_Rows : public QWidget {
    Q_OBJECT
public:
    explicit Tab_Rows(QWidget* parent = nullptr);

    int addTab(const QString& text);
    int count() const { return int(tabs_.size()); }
    QString tabText(int n) const { return Valid(n) ? tabs_[n].text : QString(); }
    void setTabToolTip(int n, const QString& tip);
    QString tabToolTip(int n) const { return Valid(n) ? tabs_[n].tip : QString(); }
    void setTabData(int n, const QVariant& data);
    QVariant tabData(int n) const { return Valid(n) ? tabs_[n].data : QVariant(); }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int n);
    // Where tab n is drawn now; a tab moves when its row changes places.
    QRect tabRect(int n) const;
    int tabAt(const QPoint& pos) const;
    int rowCount() const { return int(rows_.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void currentChanged(int index);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Tab {
        QString text;
        QString tip;
        QVariant data;
        int width = 0;
    };
    bool Valid(int n) const { return n >= 0 && n < count(); }
    int Natural_Row_Height() const;
    int Row_Height() const;
    // Fills the rows from left to right, a new row where a tab would not fit.
    void Lay_Out();
    int Row_Of(int n) const;
    // The place, counted from the top, at which a row is drawn.
    int Drawn_Row(int row) const;

    QList<Tab> tabs_;
    QList<QList<int>> rows_; // tab indexes of each row, first row first
    int current_ = -1;
};

} // namespace qv
