// A log file that does not grow without end: a line that would take it past
// its size limit first moves it to NAME.1.log (NAME.1.log to NAME.2.log, and
// so on; the oldest of the kept ones goes), then starts it afresh. The
// Windows service writes its status lines into one; a service runs for
// months.
#pragma once

#include <QFile>
#include <QString>

namespace quillon {

class RotatingLog
{
public:
    // file: "FOLDER/NAME.log"; maxBytes: the size a file may reach; keep:
    // how many moved-aside files stay.
    RotatingLog(QString file, qint64 maxBytes, int keep);

    // Appends line and a line break (CR LF on Windows, as Notepad wants it),
    // UTF-8. A file that cannot be moved aside (another program holds it
    // open without sharing) takes the line anyway; the move is tried again
    // at the next line. A file that cannot be written drops the line.
    void Append(const QString& line);

    // The n-th moved-aside file of file: "quillond.log", 2 -> "quillond.2.log".
    static QString Rotated(const QString& file, int n);

private:
    bool Rotate();

    QString m_file;
    qint64 m_maxBytes;
    int m_keep;
    QFile m_out;
};

} // namespace quillon
