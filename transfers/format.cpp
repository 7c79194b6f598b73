#include "transfers/format.h"

#include "core/text_numbers.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace qv {

QString Format_Time_Left(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("Unknown");
    // The thresholds compare the exact value; the parts come from whole seconds.
    const qint64 s = qint64(Round_Half_Even(std::clamp(seconds, -9.0e15, 9.0e15)));
    if (seconds > 3600)
        return QString::number(s / 3600) + QStringLiteral(" h ") +
               QStringLiteral("%1").arg((s % 3600) / 60, 2, 10, QLatin1Char('0')) + QStringLiteral(" m");
    if (seconds > 60)
        return QString::number(s / 60) + QStringLiteral(" m ") +
               QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0')) + QStringLiteral(" s");
    return QString::number(s) + QStringLiteral(" s");
}

qint64 Elapsed_Ms(qint64 now, qint32 start)
{
    return qint64(quint32(quint64(now)) - quint32(start));
}

double Transfer_Rate(double moved, qint64 elapsed_ms)
{
    return elapsed_ms != 0 ? moved / double(elapsed_ms) : 0.0;
}

QString Progress_Text(double percent, double rate, double bytes_left)
{
    const QString left = rate != 0 ? Format_Time_Left(bytes_left / 1000.0 / rate) : QStringLiteral("Unknown");
    return Fixed_Decimals(percent, 2) + QStringLiteral("% ") + Fixed_Decimals(rate, 1) + QStringLiteral("k/s Rem: ") +
           left;
}

QString Interrupted_Status(qint64 bytes)
{
    return QStringLiteral("Interrupted at ") + Group_Digits(double(bytes)) + QStringLiteral(" bytes");
}

QString Paused_Status(qint64 bytes)
{
    return QStringLiteral("Paused at ") + Group_Digits(double(bytes)) + QStringLiteral(" bytes");
}

QString Folder_Advice(const QString& save_path)
{
    if (save_path.isEmpty())
        return QStringLiteral("\r\nChoose a download folder on the Downloads page of the options (Config, F8).");
    return QStringLiteral("\r\nCheck that the download folder %1 exists and may be written, or choose another on "
                          "the Downloads page of the options (Config, F8).")
        .arg(QDir::toNativeSeparators(save_path));
}

} // namespace qv
