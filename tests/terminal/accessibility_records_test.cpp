// What assistive technology reads of the records screen: the rows as cells of a table, and
// the loading panel over them.

#include "tests/support/terminal_harness.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const std::string kRecord = "/client/getConsumeRecord";
const std::string kReport = "/client/getConsumeReport";

// Qt creates the interface on the first query and keeps it, so callers must not delete it.
QAccessibleInterface *accessible(QObject *o) {
    return QAccessible::queryAccessibleInterface(o);
}

// A missing cell gives a text that no expected row contains, so the comparison fails with a
// readable message instead of a null dereference.
QString cellText(QAccessibleTableInterface *table, int row, int column) {
    QAccessibleInterface *cell = table->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QString("<no cell>");
}

// Opens the records, then switches to the reports, and compares the accessible table with the
// expected rows: 3 rows of 4 cells first, then 1 row of 4.
TEST(AccessibleRecords, EveryRowReadsAsFourCellsInBothModes) {
    ScriptedService service;
    service.answerStartupAndLogin();
    // The third record tests the shortening: a voucher number of 5000 digits and a title with a
    // line break. In the raw string `\n` stays two characters, which the JSON parser turns into
    // the break.
    service.answer(
        kRecord,
        ScriptedAnswer::json(
            R"({"result":1,"data":[)"
            R"({"ConsumedTime":"12-01 10:00","VoucherNo":"V1","Title":"午餐","ConsumedNumber":2},)"
            R"({"ConsumedTime":"12-02 11:30","VoucherNo":"V2","Title":"晚餐","ConsumedNumber":1},)"
            R"({"ConsumedTime":"12-03","VoucherNo":")" +
            std::string(5000, '7') + R"(","Title":"早餐\n第二行","ConsumedNumber":1}]})"));
    // The report row carries a voucher number on purpose, to show that the cell stays empty all
    // the same.
    service.answer(
        kReport,
        ScriptedAnswer::json(
            R"({"result":1,"data":[)"
            R"({"ConsumedTime":"12-01","VoucherNo":"V9","Title":"午餐","ConsumedNumber":7}]})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Record_btn);
    struct Mode {
        const char *name;
        // A pointer to the member, so the button is looked up in the controller when it is tapped;
        // null means the screen is already in that mode.
        QPushButton *login_ViewController::*tap;
        std::vector<std::vector<QString>> rows;
    };
    // The 5000 sevens must come back as 256 and an ellipsis, the two-line title as its first line
    // and an ellipsis, and the number 2 as the text "2".
    const Mode modes[] = {
        {"records",
         nullptr,
         {{"12-01 10:00", "V1", "午餐", "2"},
          {"12-02 11:30", "V2", "晚餐", "1"},
          // A cell reads what it shows: the first line, and no more than a few hundred
          // characters of a long text.
          {"12-03", QString(256, '7') + "…", "早餐…", "1"}}},
        // Report rows have no voucher number, whatever the answer holds.
        {"reports", &login_ViewController::State_Btn, {{"12-01", "", "午餐", "7"}}},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        if (m.tap)
            TerminalHarness::tap(t.c->*m.tap);
        const int rowCount = static_cast<int>(m.rows.size());
        // The counts differ between the modes, 3 and then 1, so reaching the expected count shows
        // that the new rows have replaced the old ones.
        ASSERT_TRUE(TerminalHarness::waitFor(
            [&] { return t.c->tableView3->model()->rowCount() == rowCount; }));
        // With no worker left, no late answer can change the table while its cells are read.
        ASSERT_TRUE(t.waitForWorkers());

        // With a reader running, Qt tells the table's interface that the rows were replaced;
        // offscreen none runs, so a fresh interface reads them anew.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible(t.c->tableView3)));
        // The query after the deletion builds a new interface; the one from the previous mode is
        // gone and must not be used again.
        QAccessibleInterface *table = accessible(t.c->tableView3);
        ASSERT_EQ(table->role(), QAccessible::Table);
        QAccessibleTableInterface *cells = table->tableInterface();
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells->rowCount(), rowCount);
        EXPECT_EQ(cells->columnCount(), 4);
        const QString headings[] = {"消费时间", "凭证号", "凭证标题", "消费次数"};
        for (int r = 0; r < rowCount; ++r)
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(cellText(cells, r, k), m.rows[r][k]) << r << "," << k;
                QAccessibleInterface *cell = cells->cellAt(r, k);
                // Stops the test before the null cell is used; the comparison above has already
                // reported the missing text.
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->role(), QAccessible::Cell);
                EXPECT_FALSE(cell->state().invisible) << r << "," << k;
                QAccessibleTableCellInterface *place = cell->tableCellInterface();
                ASSERT_NE(place, nullptr);
                EXPECT_EQ(place->rowIndex(), r);
                EXPECT_EQ(place->columnIndex(), k);
                // Each cell is named by the heading over its column.
                const QList<QAccessibleInterface *> heads = place->columnHeaderCells();
                // Exactly one heading is required, which also makes the front() below valid.
                ASSERT_EQ(heads.size(), 1);
                EXPECT_EQ(heads.front()->text(QAccessible::Name), headings[k]);
            }
    }
}

// Keeps the record request waiting, so that the loading panel stays up while its place in the
// accessibility tree, its text and its visibility are checked.
TEST(AccessibleRecords, TheLoadingPanelIsReadWithItsText) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(kRecord, ScriptedAnswer::json(R"({"result":1,"data":[]})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    // Only now, since login needs its own answers; held any earlier, the login above would time
    // out.
    service.holdAnswers();
    TerminalHarness::tap(t.c->Record_btn);
    // Once the request has arrived and is held, the panel cannot disappear before release().
    ASSERT_TRUE(service.waitForRequests(kRecord, 1));
    QFrame *panel = t.c->tableView1;
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_EQ(panel->parentWidget(), t.c->tableView3->viewport()); // it scrolls with the rows

    QAccessibleInterface *root = accessible(t.c->view);
    QAccessibleInterface *read = accessible(panel);
    // The widget's parent is the table's viewport, yet the tree must show the panel under the root
    // view. Both directions are checked: the root lists it as a child, and it names the root as
    // its parent.
    EXPECT_GE(root->indexOfChild(read), 0);
    ASSERT_NE(read->parent(), nullptr);
    EXPECT_EQ(read->parent()->object(), t.c->view);
    EXPECT_FALSE(read->state().invisible);
    QStringList texts;
    for (int i = 0; i < read->childCount(); ++i)
        texts << read->child(i)->text(QAccessible::Name);
    // Comparing the whole list also proves that the panel has no other child, such as an unnamed
    // picture.
    EXPECT_EQ(texts, QStringList{"数据加载中，请稍后...."});

    service.release();
    // The answer holds no rows, so the panel must go even when there is nothing to show.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(accessible(panel)->state().invisible);
}

} // namespace
