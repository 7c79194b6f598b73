/*
 * Makes a name safe in two passes: characters are replaced one for one, then the result is
 * measured in UTF-8 and cut if it is too long. The check runs the same function and compares, so
 * the two cannot disagree about what is safe.
 */
#include "core/safe_file_name.h"

#include "core/printable_text.h"

namespace qv {

namespace {

// The UTF-8 length of the character that starts at k (a pair counts as one).
int Utf8_Bytes(const QString& s, qsizetype k)
{
    const char16_t c = s[k].unicode();
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c) && k + 1 < s.size() && QChar::isLowSurrogate(s[k + 1].unicode()))
        return 4;
    return 3;
}

qsizetype Utf8_Size(const QString& s)
{
    qsizetype n = 0;
    // Only a surrogate pair measures 4 bytes, so 4 also means a step of two UTF-16 units.
    for (qsizetype k = 0; k < s.size(); k += Utf8_Bytes(s, k) == 4 ? 2 : 1)
        n += Utf8_Bytes(s, k);
    return n;
}

// The longest start of text that fits in bytes, never ending inside a pair.
QString Cut_To(const QString& text, qsizetype bytes)
{
    qsizetype used = 0, k = 0;
    while (k < text.size()) {
        const int b = Utf8_Bytes(text, k);
        if (used + b > bytes)
            break;
        used += b;
        k += b == 4 ? 2 : 1;
    }
    return text.left(k);
}

} // namespace

QString Safe_File_Name(const QString& name, int max_bytes)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t c = name[k].unicode();
        if (QChar::isHighSurrogate(c) && k + 1 < name.size() && QChar::isLowSurrogate(name[k + 1].unicode())) {
            out += name[k];
            // Takes the low half along; left for the next turn, it would look like a lone half and
            // become "_".
            out += name[++k];
        } else if (c == u'/' || c == u'\\' || c == u':' || Is_Control_Character(c) || QChar::isSurrogate(c)) {
            out += u'_';
        } else {
            out += QChar(c);
        }
    }
    if (out.startsWith(u'.'))
        out[0] = u'_';
    if (out.isEmpty())
        out = QStringLiteral("_");
    if (Utf8_Size(out) <= max_bytes)
        return out;
    const qsizetype dot = out.lastIndexOf(u'.');
    const QString extension = dot > 0 ? out.mid(dot) : QString();
    const qsizetype extension_bytes = Utf8_Size(extension);
    // The 4 spare bytes hold one character of any width, so the stem is never cut to nothing,
    // which would leave a name starting with a dot.
    if (extension.isEmpty() || extension_bytes > Max_Kept_Extension_Bytes || extension_bytes + 4 > max_bytes)
        return Cut_To(out, max_bytes);
    // With a limit of 255, 300 letters and ".txt" become 251 letters and ".txt".
    return Cut_To(out.left(dot), max_bytes - extension_bytes) + extension;
}

bool Is_Safe_File_Name(const QString& name, int max_bytes)
{
    return !name.isEmpty() && Safe_File_Name(name, max_bytes) == name;
}

} // namespace qv
