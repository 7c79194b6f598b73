#include "library/canonical_text.h"

namespace qv {

namespace {

bool Is_Mark(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

QString Canonical_Text(QStringView text)
{
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        QString out(text.size(), Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(out.data());
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *to++ = (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
        }
        return out;
    }
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!Is_Mark(c))
            bare += c;
    // Qt folds one character to one: the folds that make two are done here.
    QString folded = bare.toCaseFolded();
    folded.replace(QChar(0x00DF), QLatin1String("ss")); // ß
    folded.replace(QChar(0x1E9E), QLatin1String("ss")); // capital ẞ
    return folded.normalized(QString::NormalizationForm_C);
}

} // namespace qv
