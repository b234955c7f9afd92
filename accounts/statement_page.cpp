#include "accounts/statement_page.h"

#include "records/edits.h"
#include "records/layouts.h"

namespace orv::accounts {
namespace {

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
    if (effect >= 0)
        p.put(line, kChargeColumn, money(effect, kAmountWidth));
    else
        p.put(line, kCreditColumn, money(-effect, kAmountWidth));
}

struct BodyItem {
    std::vector<std::string> lines;  // one entry's lines, kept on one page
    int64_t effect = 0;
    bool has_amount = false;
};

std::string entry_line(const StatementLine& l) {
    std::string s(kChargeColumn - 1, ' ');
    s = put_at(s, 1, l.name.substr(0, 12));
    s = put_at(s, 14, date_edit(l.date));
    s = put_at(s, 23, l.description.substr(0, 25));
    return s;
}

}  // namespace

Pages statement_pages(const StatementData& s, const std::array<std::string, 2>& practice) {
    const std::string& p1 = practice[0];
    std::vector<BodyItem> items;
    {
        BodyItem forward;
        std::string line(kChargeColumn - 1, ' ');
        line = put_at(line, 14, date_edit(s.period_from));
        line = put_at(line, 23, "BALANCE FORWARD");
        forward.lines = {line};
        forward.effect = s.balance_forward;
        forward.has_amount = true;
        items.push_back(forward);
    }
    for (const StatementLine& l : s.lines) {
        BodyItem item;
        item.lines.push_back(entry_line(l));
        if (!l.description_2.empty())
            item.lines.push_back(put_at(std::string(22, ' '), 23, l.description_2));
        item.effect = l.effect;
        item.has_amount = true;
        if (l.insurance) item.lines[0] = put_at(item.lines[0], 73, "*");
        items.push_back(item);
    }

    Pages pages;
    size_t next = 0;
    while (true) {
        pages.emplace_back();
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
        for (size_t i = next; i < items.size(); ++i)
            needed += static_cast<int>(items[i].lines.size());
        bool last = line + needed - 1 <= kLastBodyOfLastPage;
        int limit = last ? kLastBodyOfLastPage : kLastBodyOfPage;
        bool placed_one = false;
        while (next < items.size()) {
            const BodyItem& item = items[next];
            int size = static_cast<int>(item.lines.size());
            if (placed_one && line + size - 1 > limit) break;
            for (size_t k = 0; k < item.lines.size(); ++k) {
                p.put(line + static_cast<int>(k), 1, item.lines[k]);
                if (k == 0 && item.has_amount) amount_columns(p, line, item.effect);
            }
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
        for (int b = 0; b < kBands; ++b) bands += money(s.aging[b], 13) + "|";
        p.put(49, 6, bands);
        p.put(50, 6, rule + rule + rule + rule + "+");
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
        p.put(60, 64, money(due, kAmountWidth));
        p.put(62, 50, "AMOUNT ENCLOSED");
        p.put(62, 66, "$__________");
        p.put(64, 6, s.holder_name);
        break;
    }
    return pages;
}

}  // namespace orv::accounts
