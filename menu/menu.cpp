/*
 * Runs the main menu as a loop over one form: show the choices, read one character, act on it.
 * Choices 1 to 3 go to other programs by name through rt.call_program, while 4 to 7 run their
 * screens from here. A character that is no choice draws the menu again, and Esc returns 0.
 */
#include "menu/menu.h"

#include "menu/account_screens.h"
#include "menu/help.h"
#include "runtime/terminal/form.h"
#include "screens/header.h"

namespace orv {
namespace {

// The choices stand on every second line from line 5: the three programs,
// the office's choices 4 to 6, then the help.
Form main_menu_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 32, "   MAIN  MENU    ", kReverse),
        literal(5, 22, " 1 ", kReverse),
        literal(5, 25, "  WALKOUT STATEMENT"),
        literal(7, 22, " 2 ", kReverse),
        literal(7, 25, "  HISTORY DISPLAY AND PRINT"),
        literal(9, 22, " 3 ", kReverse),
        literal(9, 25, "  POST TRANSACTIONS"),
        literal(11, 22, " 4 ", kReverse),
        literal(11, 25, "  ACCOUNT BALANCE"),
        literal(13, 22, " 5 ", kReverse),
        literal(13, 25, "  AGING REPORT"),
        literal(15, 22, " 6 ", kReverse),
        literal(15, 25, "  MONTHLY STATEMENTS"),
        literal(17, 22, " 7 ", kReverse),
        literal(17, 25, "  HELP"),
        literal(20, 35, "SELECTION", kHighlight | kBlink),
        input(20, 46, 1, "selection"),
        literal(24, 70, "ESC-EXIT", kReverse | kBlink),
    };
    return f;
}

}  // namespace

int run_menu(Runtime& rt) {
    Form f = main_menu_form();
    FormData data(f);
    for (;;) {
        // The data outlives the round, so without this the last choice would still stand in the
        // field.
        data.set("selection", " ");
        display_form(rt.term, f, data);
        std::string key = accept_form(rt.term, f, data);
        if (key == kKeyEsc) {
            rt.clear_screen();
            return 0;
        }
        std::string choice = data.get("selection");
        if (choice == "1") rt.call_program("KLV03016");
        if (choice == "2") rt.call_program("KLV03015");
        if (choice == "3") rt.call_program("KLV03014");
        // The office's choices and the help run here and come back to the menu.
        try {
            // These screens may leave by throwing BackToMenu from deep inside a dialog. That is
            // their normal way out, so the empty catch just lets the loop draw the menu again;
            // other exceptions pass through.
            if (choice == "4") run_balance_screen(rt);
            if (choice == "5") run_aging_form(rt);
            if (choice == "6") run_statements_form(rt);
        } catch (const BackToMenu&) {
        }
        if (choice == "7") run_help(rt);
    }
}

}  // namespace orv
