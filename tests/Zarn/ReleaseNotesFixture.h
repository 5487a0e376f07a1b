#pragma once

#include "Platform/Bundle.h"
#include "Platform/Keychain.h"
#include "Platform/SemanticVersion.h"
#include "ZarnKit/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ZarnTest {

inline QList<Platform::SemanticVersion> versions(const QStringList& texts)
{
    QList<Platform::SemanticVersion> result;
    for (const QString& text : texts) result << *Platform::SemanticVersion::parse(text);
    return result;
}

// The program set up on an in-memory keychain, with a short version that
// tests choose.
inline void setUpApplication()
{
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());
}

inline void setShortVersion(const QString& shortVersion, const QString& build = QStringLiteral("120"))
{
    Platform::Bundle::main().setInfoForTesting({{QStringLiteral("CFBundleShortVersionString"), shortVersion},
                                                {QStringLiteral("CFBundleVersion"), build},
                                                {QStringLiteral("CFBundleName"), QStringLiteral("Zarn")}});
}

// A real folder of release notes: the index lists `listed`, and each of
// `written` has a Markdown file naming its version.
class NotesFolder {
public:
    NotesFolder(const QStringList& listed, const QStringList& written)
    {
        write(QStringLiteral("index.txt"), listed.join(u'\n') + u'\n');
        for (const QString& version : written) write(version + QStringLiteral(".md"), noteText(version));
    }
    static QString noteText(const QString& version) { return QStringLiteral("Notes of **%1**.\n").arg(version); }
    QString path() const { return dir_.path(); }
    void write(const QString& name, const QString& text) const
    {
        QFile file(dir_.filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
    }

private:
    QTemporaryDir dir_;
};

}  // namespace ZarnTest
