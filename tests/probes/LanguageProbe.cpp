// A small program the tests start as a separate process to see the interface
// language the way a launch of the program does. It carries a fixture German
// translation (zarn_de.ts) in its resources, where the program's own would be.
//
//   zarn-language-probe launch         apply the stored choice, print what is in force
//   zarn-language-probe select <code>  choose a language (empty: follow the system)
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>

namespace {

int report(const QJsonObject& object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // As the program does: before anything else.
    auto& preference = ZarnKit::MacLanguagePreference::shared();
    const QStringList arguments = app.arguments().mid(1);

    if (arguments.size() == 1 && arguments[0] == QLatin1String("launch")) {
        const bool loaded = preference.applyToProcess(app);
        return report({
            {QStringLiteral("languages"), QJsonArray::fromStringList(preference.languages())},
            {QStringLiteral("launchSelection"), preference.launchSelection()},
            {QStringLiteral("interfaceLanguage"), preference.interfaceLanguage()},
            {QStringLiteral("loaded"), loaded},
            {QStringLiteral("locale"), QLocale().name()},
            //: Fixture text of the language probe
            {QStringLiteral("text"), QCoreApplication::translate("LanguageProbe", "Probe text")},
        });
    }
    if (arguments.size() == 2 && arguments[0] == QLatin1String("select")) {
        preference.select(arguments[1]);
        return report({{QStringLiteral("selection"), preference.selection()},
                       {QStringLiteral("requiresRestart"), preference.requiresRestart()}});
    }
    std::fprintf(stderr, "usage: zarn-language-probe launch | select <code>\n");
    return 2;
}
