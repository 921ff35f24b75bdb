#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace testsupport {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray fixture(const QString& name)
{
    const QString path = QStringLiteral(KELVANE_FIXTURES "/") + name;
    if (!QFile::exists(path))
        qFatal("missing fixture %s", qPrintable(path));
    return readFile(path);
}

TempCurrentDir::TempCurrentDir() : previous_(QDir::currentPath())
{
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("cannot enter a temporary folder");
}

TempCurrentDir::~TempCurrentDir()
{
    QDir::setCurrent(previous_);
}

}  // namespace testsupport
