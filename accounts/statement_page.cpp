/*
 * Lays one account's statement out on as many pages as its entries need. Body presents the balance
 * forward and the entries as one numbered sequence of items, one or two lines high, and
 * statement_pages() places them page by page. Each page first works out whether all that remains
 * can end on it above the totals; that decides how far down its body may run and whether it closes
 * with the totals and stub or with a continuation note.
 */
#include "accounts/statement_page.h"

#include "records/edits.h"
#include "records/layouts.h"

namespace orv::accounts {
namespace {

// The column header takes two lines, 19-20 on the first page and 6-7 on later ones, so the body
// starts right below it. Moving a header means moving these too.
constexpr int kFirstPageBody = 21;
constexpr int kLaterPageBody = 8;
constexpr int kLastBodyOfLastPage = 43;  // the summary starts at 45
constexpr int kLastBodyOfPage = 52;      // "CONTINUED" at 54
constexpr int kChargeColumn = 48;
constexpr int kCreditColumn = 60;
constexpr size_t kAmountWidth = 11;

std::string phone_of(const std::string& settings) {
    return "(" + std::string(practice::phone_area_code.of(settings)) + ") " +
           std::string(practice::phone_exchange.of(settings)) + "-" +
           std::string(practice::phone_number.of(settings));
}

// A label and a right-aligned value ending at column 74.
void right_block(Page& p, int line, std::string_view label, std::string_view value) {
    p.put(line, 50, label);
    // A six-character account number starts at column 69 and ends at 74. A value of more than 11
    // characters would run into the label STATEMENT DATE, which ends at column 63.
    p.put(line, 75 - static_cast<int>(value.size()), value);
}

void column_header(Page& p, int line) {
    p.put(line, 1, "NAME");
    p.put(line, 16, "DATE");
    p.put(line, 23, "DESCRIPTION");
    p.put(line, 51, "CHARGES");
    p.put(line, 63, "CREDITS");
    p.put(line, 72, "INS");
    p.put(line + 1, 1, std::string(80, '='));
}

// A debit in the charges column, a credit (as its size) in the credits one.
void amount_columns(Page& p, int line, int64_t effect) {
    // Zero counts as a charge and prints as 0.00. money() ends a positive amount with a blank, so
    // charges end at column 57 and credits at 69, under the last letters of their headings.
    if (effect >= 0)
        p.put(line, kChargeColumn, money(effect, kAmountWidth));
    else
        p.put(line, kCreditColumn, money(-effect, kAmountWidth));
}

// The body's lines in order: the balance forward, then each entry (a
// procedure's second line with it, on the same page).
struct Body {
    // Held by reference, so the data must outlive the Body.
    const StatementData& s;
    size_t items() const { return s.lines.size() + 1; }
    // Item 0 is the balance forward and item i is s.lines[i - 1]; the same shift applies in put().
    int size(size_t i) const { return i > 0 && !s.lines[i - 1].description_2.empty() ? 2 : 1; }
    void put(Page& p, int line, size_t i) const {
        if (i == 0) {
            p.put(line, 14, date_edit(s.period_from));
            p.put(line, 23, "BALANCE FORWARD");
            amount_columns(p, line, s.balance_forward);
            return;
        }
        const StatementLine& l = s.lines[i - 1];
        // Cut at 12 so that column 13 stays blank before the date; the description is cut at 25 to
        // end at column 47, just before the charges.
        p.put(line, 1, std::string_view(l.name).substr(0, 12));
        p.put(line, 14, date_edit(l.date));
        p.put(line, 23, std::string_view(l.description).substr(0, 25));
        amount_columns(p, line, l.effect);
        if (l.insurance) p.put(line, 73, "*");
        if (!l.description_2.empty()) p.put(line + 1, 23, l.description_2);
    }
};

}  // namespace

Pages statement_pages(const StatementData& s, const std::array<std::string, 2>& practice) {
    // The parameter shares its name with the namespace of the record fields; before :: the name
    // can only mean the namespace, so both can be used here.
    const std::string& p1 = practice[0];
    const Body body{s};

    Pages pages;
    size_t next = 0;
    while (true) {
        pages.emplace_back();
        // Good for this turn of the loop only, as the next emplace_back may move the pages.
        Page& p = pages.back();
        int page = static_cast<int>(pages.size());
        int line = page == 1 ? kFirstPageBody : kLaterPageBody;
        if (page == 1) {
            p.put(2, 50, "S T A T E M E N T");
            p.put(4, 6, practice::heading_line_1.of(p1));
            p.put(5, 6, practice::heading_line_2.of(p1));
            p.put(6, 6, practice::heading_line_3.of(p1));
            p.put(7, 6, phone_of(practice[1]));
            right_block(p, 4, "STATEMENT DATE", date_edit(s.date));
            right_block(p, 5, "ACCOUNT NUMBER", s.account_number);
            right_block(p, 6, "CHART NUMBER", s.chart);
            right_block(p, 7, "PAGE", std::to_string(page));
            p.put(14, 6, s.holder_name);
            p.put(15, 6, s.address_1);
            p.put(16, 6, s.address_2);
            column_header(p, 19);
        } else {
            p.put(2, 6, practice::heading_line_1.of(p1));
            right_block(p, 2, "STATEMENT DATE", date_edit(s.date));
            right_block(p, 3, "ACCOUNT NUMBER", s.account_number);
            right_block(p, 4, "PAGE", std::to_string(page));
            column_header(p, 6);
        }
        // Is the rest short enough to end on this page?
        int needed = 0;
        for (size_t i = next; i < body.items(); ++i) needed += body.size(i);
        bool last = line + needed - 1 <= kLastBodyOfLastPage;
        int limit = last ? kLastBodyOfLastPage : kLastBodyOfPage;
        bool placed_one = false;
        while (next < body.items()) {
            int size = body.size(next);
            // An item that would pass the limit moves whole to the next page, which keeps a
            // two-line procedure together. The first item of a page is placed without this test,
            // so each page makes progress and the loop ends.
            if (placed_one && line + size - 1 > limit) break;
            // A page that does not end the statement leaves its last entry
            // to the page that does, which so never holds the totals alone.
            if (placed_one && !last && next + 1 == body.items()) break;
            body.put(p, line, next);
            line += size;
            placed_one = true;
            ++next;
        }
        if (!last) {
            p.put(54, 23, "CONTINUED ON PAGE " + std::to_string(page + 1));
            continue;
        }
        p.put(45, 23, "NEW BALANCE");
        amount_columns(p, 45, s.new_balance);
        std::string rule = "+" + std::string(13, '-');
        p.put(47, 6, rule + rule + rule + rule + "+");
        p.put(48, 6, "|   CURRENT   |  31-60 DAYS |  61-90 DAYS | OVER 90 DAYS|");
        std::string bands = "|";
        // Each amount takes 13 characters, the width of the dashes between two plus signs, in the
        // order of Band, which the titles above must follow.
        for (int b = 0; b < kBands; ++b) bands += money(s.aging[b], 13) + "|";
        p.put(49, 6, bands);
        p.put(50, 6, rule + rule + rule + rule + "+");
        // An account in credit is asked for 0.00, and the word CREDIT is put beside it.
        int64_t due = s.new_balance > 0 ? s.new_balance : 0;
        p.put(52, 23, "PLEASE PAY THIS AMOUNT");
        p.put(52, kChargeColumn, money(due, kAmountWidth));
        if (s.new_balance < 0) p.put(52, kCreditColumn, "CREDIT");
        std::string tear;
        for (int i = 0; i < 40; ++i) tear += "- ";
        p.put(55, 1, tear);
        p.put(56, 20, "PLEASE DETACH AND RETURN THIS PORTION WITH YOUR PAYMENT");
        p.put(58, 6, practice::heading_line_1.of(p1));
        p.put(59, 6, practice::heading_line_2.of(p1));
        p.put(60, 6, practice::heading_line_3.of(p1));
        p.put(58, 50, "ACCOUNT NUMBER");
        p.put(58, 69, s.account_number);
        p.put(59, 50, "STATEMENT DATE");
        p.put(59, 67, date_edit(s.date));
        p.put(60, 50, "AMOUNT DUE");
        // Its digits end at column 74, as the account number's and the
        // date's above.
        p.put(60, 65, money(due, kAmountWidth));
        p.put(62, 50, "AMOUNT ENCLOSED");
        p.put(62, 66, "$__________");
        p.put(64, 6, s.holder_name);
        break;
    }
    return pages;
}

}  // namespace orv::accounts
