#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"

#include <QTest>
#include <UserDefaults.h>

// The three preset lists share one converter; these rows hold it to the same rules for each.
class TestPresetList : public QObject {
    Q_OBJECT

    // selectedKey names a stored bool of the preset whose initial value is !planted; flag
    // reads it back.
    template <class Model, class Flag>
    static void checkRules(const QString& selectedKey, bool planted, Flag flag)
    {
        // A flag in the user defaults must not leak into a preset whose element was
        // not a dictionary.
        UserDefaults::standard().setObject(selectedKey, plist::boolValue(planted));
        const QVariantList stored{plist::intValue(42), QVariantMap{{selectedKey, plist::boolValue(planted)}},
                                  QStringLiteral("text")};
        const auto models = Model::modelListFromDictList(stored);
        QCOMPARE(models.size(), 3);
        QVERIFY(flag(*models[0]) != planted);
        QVERIFY(flag(*models[1]) == planted);
        QVERIFY(flag(*models[2]) != planted);
        QVERIFY(Model::modelListFromDictList(QVariantMap{}).isEmpty());

        // A missing preset is left out of the stored list; the others keep their order.
        auto withGap = models;
        withGap.insert(1, nullptr);
        const QVariantList saved = Model::dictListFromModelList(withGap);
        QCOMPARE(saved.size(), 3);
        QCOMPARE(plist::readBool(saved[1].toMap(), selectedKey, !planted), planted);
        QCOMPARE(plist::readBool(saved[0].toMap(), selectedKey, planted), !planted);
        UserDefaults::standard().removeObject(selectedKey);
    }

private slots:
    void inputList() { checkRules<InputModel>(InputModel::IsSelectedKey, true, [](const InputModel& m) { return m.isSelected(); }); }
    void outputList() { checkRules<OutputModel>(OutputModel::IsSelectedKey, true, [](const OutputModel& m) { return m.isSelected(); }); }
    void jobList() { checkRules<JobModel>(JobModel::IsContinueScanKey, false, [](const JobModel& m) { return m.isContinueScan(); }); }
};

QTEST_MAIN(TestPresetList)
#include "tst_presetlist.moc"
