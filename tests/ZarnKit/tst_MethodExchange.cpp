/*
 * Checks how the swizzle functions exchange two methods in the runtime's class tables, for
 * instance methods and for class methods. Each case builds a new pair of classes, exchanges two
 * selectors on one of them, and then sends all three selectors to base and sub to see who answers
 * what. The expected answers hold one rule: an exchange on the subclass never changes the base
 * class, even when the methods are inherited, while an exchange on the base is seen by the
 * subclass too.
 */
#include "ZarnKit/MethodExchange.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace Platform::MethodRuntime;

namespace {

// Base answers "greet" and "shout"; Sub inherits them and adds "wave". The
// same names exist as class methods, so each case runs on both tables.
struct Classes {
    // References only: the classes belong to the runtime and outlive makeClasses.
    Class& base;
    Class& sub;
};

// The text is captured by value, since the implementation is called long after the argument is
// gone.
Implementation answering(const QString& text)
{
    return [text](Object&, const QVariantList&) { return QVariant(text); };
}

// Every method gets the same type string, so the cases differ only in which implementation
// answers.
void define(Class& table, const QString& selector, const QString& answer)
{
    table.addMethod(selector, answering(answer), QStringLiteral("@@:"));
}

Classes makeClasses()
{
    // Each call makes new names, Base1 and Sub1, then Base2 and Sub2, so no row meets a class that
    // an earlier row has already changed.
    static int counter = 0;
    const QString suffix = QString::number(++counter);
    Class& base = Class::create(QStringLiteral("Base") + suffix);
    Class& sub = Class::create(QStringLiteral("Sub") + suffix, &base);
    // A class keeps its instance methods in its own table and its class methods in the metaclass;
    // both are filled alike.
    for (Class* table : {&base, &base.metaclass()}) {
        define(*table, QStringLiteral("greet"), QStringLiteral("base greet"));
        define(*table, QStringLiteral("shout"), QStringLiteral("base shout"));
    }
    for (Class* table : {&sub, &sub.metaclass()}) define(*table, QStringLiteral("wave"), QStringLiteral("sub wave"));
    return {base, sub};
}

// What each selector answers, in the order greet, shout, wave.
QStringList answers(Object& receiver)
{
    // A selector that nothing answers gives "-", so the list keeps its three places. Base, which
    // has no "wave", ends in "-".
    QStringList result;
    for (const char* selector : {"greet", "shout", "wave"}) {
        const auto answer = receiver.send(QString::fromLatin1(selector));
        result.append(answer ? answer->toString() : QStringLiteral("-"));
    }
    return result;
}

}  // namespace

class MethodExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void exchange_data()
    {
        QTest::addColumn<bool>("classMethods");
        QTest::addColumn<QString>("receiver");  // "base" or "sub"
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("swizzled");
        QTest::addColumn<bool>("exchanged");
        QTest::addColumn<QStringList>("subAnswers");
        QTest::addColumn<QStringList>("baseAnswers");

        const QStringList baseUnchanged{"base greet", "base shout", "-"};
        const QStringList subUnchanged{"base greet", "base shout", "sub wave"};
        for (const bool classMethods : {false, true}) {
            const QString kind = classMethods ? QStringLiteral("class, ") : QStringLiteral("instance, ");
            // The prefix keeps the row names apart, as the loop adds each of the six cases twice.
            // The lambda returns the row by reference so that the values land in the row itself.
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(kind + QLatin1String(name))); };
            // One unknown selector is enough to refuse the exchange, and the known one stays as it
            // was.
            row("original unknown") << classMethods << "sub"
                                    << "missing"
                                    << "wave" << false << subUnchanged << baseUnchanged;
            row("swizzled unknown") << classMethods << "sub"
                                    << "wave"
                                    << "missing" << false << subUnchanged << baseUnchanged;
            // Sub has no methods of its own under these names, so it shows the exchange made on
            // base.
            row("both own") << classMethods << "base"
                            << "greet"
                            << "shout" << true << QStringList{"base shout", "base greet", "sub wave"}
                            << QStringList{"base shout", "base greet", "-"};
            // Sub answers "greet" with its own wave and "wave" with the inherited greet, while
            // base still greets as before.
            row("original inherited") << classMethods << "sub"
                                      << "greet"
                                      << "wave" << true << QStringList{"sub wave", "base shout", "base greet"}
                                      << baseUnchanged;
            // The same pair with the names swapped gives the same answers: the order of the two
            // selectors does not matter.
            row("swizzled inherited") << classMethods << "sub"
                                      << "wave"
                                      << "greet" << true << QStringList{"sub wave", "base shout", "base greet"}
                                      << baseUnchanged;
            // Sub receives two entries of its own, crossed over, and base keeps its two.
            row("both inherited") << classMethods << "sub"
                                  << "greet"
                                  << "shout" << true << QStringList{"base shout", "base greet", "sub wave"}
                                  << baseUnchanged;
        }
    }

    void exchange()
    {
        QFETCH(bool, classMethods);
        QFETCH(QString, receiver);
        QFETCH(QString, original);
        QFETCH(QString, swizzled);
        QFETCH(bool, exchanged);
        QFETCH(QStringList, subAnswers);
        QFETCH(QStringList, baseAnswers);

        Classes classes = makeClasses();
        Class& target = receiver == QLatin1String("base") ? classes.base : classes.sub;
        const bool result = classMethods ? ZarnKit::swizzleClassMethod(target, original, swizzled)
                                         : ZarnKit::swizzleInstanceMethod(target, original, swizzled);
        QCOMPARE(result, exchanged);

        auto subInstance = classes.sub.makeInstance();
        auto baseInstance = classes.base.makeInstance();
        // A class is itself an object, so sending to it reaches the class methods, and sending to
        // an instance reaches the instance methods.
        Object& subReceiver = classMethods ? static_cast<Object&>(classes.sub) : *subInstance;
        Object& baseReceiver = classMethods ? static_cast<Object&>(classes.base) : *baseInstance;
        QCOMPARE(answers(subReceiver), subAnswers);
        QCOMPARE(answers(baseReceiver), baseAnswers);
        // Class and instance methods never affect each other.
        Object& otherSub = classMethods ? *subInstance : static_cast<Object&>(classes.sub);
        QCOMPARE(answers(otherSub), (QStringList{"base greet", "base shout", "sub wave"}));
    }

    // Looks at the tables rather than the answers: the exchange gives sub an entry for the
    // inherited "greet" and adds no "wave" to base. The first check makes sure that the entry was
    // not there before.
    void inheritedOriginalGetsAnOverride()
    {
        Classes classes = makeClasses();
        QVERIFY(!classes.sub.ownMethod(QStringLiteral("greet")));
        QVERIFY(ZarnKit::swizzleInstanceMethod(classes.sub, QStringLiteral("greet"), QStringLiteral("wave")));
        QVERIFY(classes.sub.ownMethod(QStringLiteral("greet")));
        QVERIFY(!classes.base.ownMethod(QStringLiteral("wave")));
    }
};

ZARN_TEST_GUILESS_MAIN(MethodExchangeTest)
#include "tst_MethodExchange.moc"
