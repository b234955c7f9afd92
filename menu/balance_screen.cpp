// ACCOUNT BALANCE: "what do I owe?" answered at once. The patient is found
// with the suite's lookup dialog; the account is the account holder's, by
// the history program's rule, so a family member's balance is the family's.
#include "accounts/holders.h"
#include "accounts/pages.h"
#include "menu/account_screens.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/terminal/form.h"
#include "screens/fatal_report.h"
#include "screens/header.h"
#include "screens/lookup_dialog.h"

namespace orv {
namespace {

// Takes the history lookup's options whole and replaces only the subtitle, so a change to those
// options reaches this screen too.
LookupOptions balance_lookup_options() {
    LookupOptions o = history_lookup_options();
    o.subtitle = "     ACCOUNT BALANCE     ";
    return o;
}

// The output names are the keys run_balance_screen fills with data.set, so a renamed field has to
// change in both places. The four aging fields are 13 wide and start 13 apart, at 12, 25, 38 and
// 51, so they touch and a wider amount has no room.
Form make_balance_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 28, "     ACCOUNT BALANCE     ", kReverse),
        literal(5, 12, "ACCOUNT HOLDER: "),
        output(5, 28, 35, "holder", kHighlight),
        literal(6, 12, "CHART NUMBER:   "),
        output(6, 28, 6, "chart", kHighlight),
        literal(6, 40, "PATIENT: "),
        output(6, 49, 30, "patient", kHighlight),
        literal(8, 12, "BALANCE AS OF "),
        output(8, 26, 8, "today"),
        literal(8, 34, ":"),
        output(8, 40, 13, "balance", kHighlight),
        output(8, 54, 6, "credit", kHighlight),
        literal(10, 12, "     CURRENT   31-60 DAYS   61-90 DAYS OVER 90 DAYS"),
        output(11, 12, 13, "current"),
        output(11, 25, 13, "days31"),
        output(11, 38, 13, "days61"),
        output(11, 51, 13, "over90"),
        literal(13, 12, "LAST PAYMENT:   "),
        output(13, 28, 8, "paid_on"),
        output(13, 37, 13, "paid"),
        literal(15, 12, "INCLUDES THE WALKOUTS NOT POSTED YET"),
        literal(22, 24, "PRESS ANY KEY FOR ANOTHER PATIENT"),
        literal(24, 70, "ESC-EXIT", kReverse | kBlink),
        input(22, 58, 1, "answer"),
    };
    return f;
}

}  // namespace

// The loop has no break or return: Esc at the balance form leaves by throwing BackToMenu, which
// run_menu catches, and the throw also unwinds the lookup and the three files opened here.
void run_balance_screen(Runtime& rt) {
    RelativeFile master = patient_file(rt.engine());
    IndexedFile names = patname_file(rt.engine());
    IndexedFile charts = patchart_file(rt.engine());
    auto leave = [] { throw BackToMenu{}; };
    auto fatal = [&rt](const std::string& m, const FileStatus& st) {
        show_status_fatal(rt, m, st);
        rt.stop_run();
    };
    // As the programs' frame opens them: a file that is missing shows at
    // its first read, with the lookup's own report.
    (void)master.open_input();
    (void)names.open_input();
    (void)charts.open_input();
    LookupDialog lookup(rt, LookupFiles{master, names, charts}, balance_lookup_options(), leave,
                        fatal);
    static const Form form = make_balance_form();
    FormData data(form);
    for (;;) {
        // Read anew for each patient, and the one value serves the lookup, the tally and the "as
        // of" date, so a single screen cannot mix two dates.
        std::string today = rt.clock.accept_date();
        lookup.set_today(today);
        std::string patient = lookup.select_patient([] {});
        AccountHolder found = lookup.account_holder(patient);
        if (!found.found()) {
            lookup.show_chart_not_found(found.unread);
            continue;
        }
        // Refers into found, so it is good only until the end of this round.
        const std::string& holder = found.master;
        std::string account(patient::chart_number.of(holder));
        accounts::Tally t;
        std::string error;
        // Tallied by the holder's chart number, not the selected patient's. A failed tally is
        // reported as fatal and goes to stop_run, so its figures are not put on the form.
        if (!accounts::tally_account(rt.engine(), account, today, rt.clock.full_year(), t, error)) {
            show_line_fatal(rt, "ERROR IN HISTORY FILE - " + error);
            rt.stop_run();
        }
        // The form data outlives the round, so each field is set every time; the empty strings
        // below wipe what the last patient left.
        data.set("holder", first_middle_last(holder));
        data.set("chart", account);
        // Left blank when the patient is the holder, whose name already stands above; otherwise
        // cut to the field's 30 columns.
        data.set("patient", patient::chart_number.of(patient) == account
                                ? std::string()
                                : first_middle_last(patient).substr(0, 30));
        data.set("today", date_edit(today));
        int64_t balance = t.balance();
        // The sign is shown as a word: -2500 is passed on as 2500 with CREDIT beside it, while
        // zero and amounts owed get no word.
        data.set("balance", accounts::money(balance < 0 ? -balance : balance, 13));
        data.set("credit", balance < 0 ? "CREDIT" : "");
        auto owed = t.aging();
        // Must stand in the order of the bands in owed, and kBands may not exceed these four
        // names.
        const char* bands[] = {"current", "days31", "days61", "over90"};
        for (int b = 0; b < accounts::kBands; ++b) data.set(bands[b], accounts::money(owed[b], 13));
        // An empty date stands for no payment, which shows NONE and leaves the amount blank.
        data.set("paid_on", t.last_payment_date.empty() ? "NONE" : date_edit(t.last_payment_date));
        data.set("paid",
                 t.last_payment_date.empty() ? "" : accounts::money(t.last_payment_cents, 13));
        display_form(rt.term, form, data);
        std::string key = accept_form(rt.term, form, data);
        // What accept_form returns is compared with Esc alone; anything else starts the next
        // lookup.
        if (key == kKeyEsc) throw BackToMenu{};
    }
}

}  // namespace orv
