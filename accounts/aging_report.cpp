/*
 * Builds the aged receivables report and lays it out in pages. make_aging streams the ledger once,
 * adding each entry both to its account's Tally and to the totals by type; it then sorts the
 * balances into owing and credit lines and fetches the names in one each_patient_of call.
 * aging_pages and control_line only read the finished report, so make_aging must have returned
 * true before them. aging_pages gathers the lines into groups, which a page break does not split,
 * and gives each new page its heading.
 */
#include "accounts/aging_report.h"

#include <map>
#include <set>

#include "accounts/holders.h"
#include "records/edits.h"
#include "records/layouts.h"

namespace orv::accounts {
namespace {

// The columns of an account's line: chart, name, the four bands, balance.
constexpr int kNameColumn = 8;
// The name fills columns 8 to 25, right up to the first amount at 26. Amounts of 11 columns then
// follow without a gap, the last from 70 to 80, so widening any of them means moving the columns
// after it.
constexpr size_t kNameWidth = 18;
constexpr int kAmountColumns[] = {26, 37, 48, 59, 70};
constexpr size_t kAmountWidth = 11;
constexpr int kFirstBodyLine = 11;
constexpr int kLastBodyLine = 62;

// The heading of each page; the annual statement's, with the report's title.
void heading(Page& p, const std::array<std::string, 2>& practice, const std::string& today,
             int page, const AgingReport& r) {
    p.put(1, 26, practice::heading_line_1.of(practice[0]));
    p.put(2, 26, practice::heading_line_2.of(practice[0]));
    p.put(3, 26, practice::heading_line_3.of(practice[0]));
    p.put(4, 1, date_edit(today));
    p.put(4, 26,
          "(" + std::string(practice::phone_area_code.of(practice[1])) + ") " +
              std::string(practice::phone_exchange.of(practice[1])) + "-" +
              std::string(practice::phone_number.of(practice[1])));
    p.put(4, 66, "PAGE");
    std::string number = std::to_string(page);
    // The number is placed by its right end, column 72: page 7 starts at 72, page 12 at 71.
    p.put(4, 73 - static_cast<int>(number.size()), number);
    std::string title = "AGED ACCOUNTS RECEIVABLE AS OF " + date_edit(r.options.as_of);
    if (r.options.over_days) title += ", OVER " + std::to_string(r.options.over_days) + " DAYS";
    p.put(6, 1, title);
    p.put(8, 1, "CHART");
    p.put(8, kNameColumn, "NAME");
    // Each title ends where its column's digits do (before the sign).
    auto column_title = [&](int line, int column, std::string_view text) {
        // CURRENT's field is columns 26 to 36 with the sign in 36, so the digits end at 35 and the
        // seven letters take 29 to 35.
        int digits_end = kAmountColumns[column] + static_cast<int>(kAmountWidth) - 2;
        p.put(line, digits_end - static_cast<int>(text.size()) + 1, text);
    };
    const char* const titles[] = {"CURRENT", "31-60", "61-90", "OVER 90", "BALANCE"};
    for (int c = 0; c < 5; ++c) column_title(8, c, titles[c]);
    for (int c = 1; c < 4; ++c) column_title(7, c, "DAYS");
    p.put(9, 1, std::string(80, '='));
}

using Group = std::vector<std::string>;

Group account_lines(const AgingLine& a) {
    std::string first(80, ' ');
    first = put_at(first, 1, a.chart);
    first = put_at(first, kNameColumn, a.name.substr(0, kNameWidth));
    for (int b = 0; b < kBands; ++b)
        first = put_at(first, kAmountColumns[b], money(a.owed[b], kAmountWidth));
    first = put_at(first, kAmountColumns[4], money(a.balance, kAmountWidth));
    std::string second(80, ' ');
    if (a.last_payment_date.empty()) {
        second = put_at(second, 10, "NO PAYMENT");
    } else {
        second = put_at(second, 10, "LAST PAYMENT");
        second = put_at(second, 23, date_edit(a.last_payment_date));
        second = put_at(second, 31, money(a.last_payment_cents, kAmountWidth));
    }
    return {first, second};
}

std::string total_line(std::string_view title, int64_t cents) {
    // The amount is formatted in a wide field and its leading blanks stripped, so that dotted gets
    // the bare figure.
    std::string value = money(cents, 17);
    value.erase(0, value.find_first_not_of(' '));
    return put_at(std::string(80, ' '), 10, dotted(title, value, 56));
}

std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The day number serves to reject what is not a date, which comes back unchanged, and to settle
// the century; month and day are copied from the text.
std::string iso_date(const std::string& yymmdd, int full_year_now) {
    long day = day_number(yymmdd, full_year_now);
    if (day < 0) return yymmdd;
    return std::to_string(full_year_of_day(day)) + "-" + yymmdd.substr(2, 2) + "-" +
           yymmdd.substr(4, 2);
}

bool make_aging(Engine& engine, const AgingOptions& options, int full_year_now, AgingReport& r,
                std::string& error, const Progress& progress) {
    // Every sum below is added to, so a report used before must start again from zero.
    r = AgingReport();
    r.options = options;
    long as_of_day = day_number(options.as_of, full_year_now);
    if (as_of_day < 0) {
        error = "'" + options.as_of + "' is not a date";
        return false;
    }
    r.full_year = full_year_of_day(as_of_day);
    // Chart by chart: a history file gives an account's entries together,
    // so the account last met is looked at first.
    std::map<std::string, Tally> tallies;
    // This points into the map, whose nodes stay where they are when others are inserted. An
    // account met again in a later year's file finds its earlier tally through the map.
    Tally* current = nullptr;
    std::string current_chart;
    bool ok = read_ledger(
        engine, options.as_of, r.full_year,
        [&](const Entry& e) {
            if (!current || e.account != current_chart) {
                current_chart.assign(e.account);
                current = &tallies[current_chart];
            }
            current->add(e, as_of_day);
            // The control check rests on these two separate sums of the same entry: the tally uses
            // the decoded cents, by_type the amount as it stands in the record.
            r.by_type.add(e);
        },
        r.read, error, progress);
    if (!ok) return false;
    r.accounts_with_entries = tallies.size();
    std::set<std::string> listed;
    // The control needs every account, so the balances are summed here, before zero balances are
    // dropped and the --over choice is made. Credits are counted here too, whether or not they
    // will be listed.
    for (const auto& [chart, t] : tallies) {
        int64_t balance = t.balance();
        r.all_balances += balance;
        if (balance < 0) {
            ++r.credit_accounts;
            r.credit_total += balance;
        }
        if (balance != 0) listed.insert(chart);
    }
    std::map<std::string, std::string> masters;
    // The master is copied, since found gets only a view of it. Accounts at zero are not in listed
    // and cost no lookup.
    if (!each_patient_of(
            engine, listed,
            [&](const std::string& chart, std::string_view m) { masters[chart].assign(m); }, error))
        return false;
    for (const std::string& chart : listed) {
        const Tally& t = tallies[chart];
        AgingLine line;
        line.chart = chart;
        auto m = masters.find(chart);
        line.name = m == masters.end() ? "(NOT ON FILE)" : listed_name(m->second, kNameWidth);
        line.owed = t.aging();
        line.balance = t.balance();
        line.last_payment_date = t.last_payment_date;
        line.last_payment_cents = t.last_payment_cents;
        // Credits leave before the --over test: aging gives them no owed amounts, so that test
        // would drop them all.
        if (line.balance < 0) {
            r.credits.push_back(line);
            continue;
        }
        // --over N: only accounts owing something older than N days.
        int first_band = options.over_days / 30;
        int64_t older = 0;
        for (int b = first_band; b < kBands; ++b) older += line.owed[b];
        if (older == 0) continue;
        // Only accounts that passed are totalled, so the printed totals are those of the lines
        // above them, and the four bands add up to owing_total.
        for (int b = 0; b < kBands; ++b) r.band_totals[b] += line.owed[b];
        r.owing_total += line.balance;
        r.owing.push_back(line);
    }
    return true;
}

std::string control_line(const AgingReport& r) {
    // The difference is positive when the accounts add up to more than the types do.
    std::string verdict =
        r.agrees() ? "AGREE TO THE CENT"
                   : "DO NOT AGREE, DIFFERENCE " + money_text(r.all_balances - r.by_type.net());
    return "CONTROL: ALL BALANCES " + money_text(r.all_balances) + ", BY TYPE " +
           money_text(r.by_type.net()) + ": " + verdict;
}

Pages aging_pages(const AgingReport& r, const std::array<std::string, 2>& practice,
                  const std::string& today) {
    // Each group stays whole on one page, which holds as long as no group is longer than the 52
    // body lines; the longest here, the control check, has nine.
    std::vector<Group> groups;
    for (const AgingLine& a : r.owing) groups.push_back(account_lines(a));
    if (r.owing.empty()) groups.push_back({put_at(std::string(80, ' '), 10, "NO BALANCES DUE")});
    Group totals = {
        "", put_at(std::string(80, ' '), 1,
                   "TOTALS OF THE " + count_of(r.owing.size(), "ACCOUNT", "ACCOUNTS") + " LISTED")};
    for (int b = 0; b < kBands; ++b) totals.push_back(total_line(kBandTitles[b], r.band_totals[b]));
    totals.push_back(total_line("BALANCE", r.owing_total));
    groups.push_back(totals);
    if (r.options.credits) {
        groups.push_back({"", put_at(std::string(80, ' '), 1, "CREDIT BALANCES")});
        for (const AgingLine& a : r.credits) groups.push_back(account_lines(a));
        if (r.credits.empty())
            groups.push_back({put_at(std::string(80, ' '), 10, "NO CREDIT BALANCES")});
    }
    const TypeTotals& t = r.by_type.totals();
    Group control = {
        "",
        put_at(std::string(80, ' '), 1,
               "CONTROL CHECK OVER " + count_of(r.read.entries, "ENTRY", "ENTRIES") + " OF " +
                   count_of(r.accounts_with_entries, "ACCOUNT", "ACCOUNTS")),
        total_line("CREDIT BALANCES (" + count_of(r.credit_accounts, "ACCOUNT", "ACCOUNTS") + ")",
                   r.credit_total),
        total_line("ALL BALANCES, ACCOUNT BY ACCOUNT", r.all_balances),
        total_line("CHARGES", t[TypeTotals::Charge].cents),
        total_line("ADJUSTMENTS", t[TypeTotals::Adjustment].cents),
        total_line("LESS PAYMENTS", t[TypeTotals::Payment].cents),
        total_line("ALL BALANCES, BY TYPE OF ENTRY", r.by_type.net()),
        put_at(std::string(80, ' '), 1, control_line(r)),
    };
    groups.push_back(control);

    Pages pages;
    // Starting past the last line makes the first group open page one by the same test as any
    // later page.
    int line = kLastBodyLine + 1;
    for (const Group& g : groups) {
        if (line + static_cast<int>(g.size()) - 1 > kLastBodyLine) {
            pages.emplace_back();
            heading(pages.back(), practice, today, static_cast<int>(pages.size()), r);
            line = kFirstBodyLine;
        }
        for (const std::string& l : g) pages.back().put(line++, 1, l);
    }
    return pages;
}

}  // namespace orv::accounts
