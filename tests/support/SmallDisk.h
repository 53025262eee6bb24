#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

// A small file system of its own (tmpfs) mounted on a temporary folder, which a test
// can fill to the last byte or mount read-only. Mounting needs the right to mount
// (root, as in the containers the tests run in); where that is missing, isMounted()
// is false and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(bool readOnly = false, const QByteArray& size = "64k")
    {
        if (!m_dir.isValid())
            return;
        const QByteArray where = QFile::encodeName(m_dir.path());
        const QByteArray options = "size=" + size + ",mode=0755";
        m_mounted = ::mount("tq480vnx-test", where.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                        options.constData())
            == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

    // Takes every free byte with a file of its own; true once the disk is full.
    bool fill()
    {
        QFile filler(QDir(path()).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        for (int i = 0; i < 1 << 16; ++i)
            if (filler.write(block) != block.size())
                return true;
        return false;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
