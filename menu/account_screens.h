// The main menu's billing choices for the office and the front desk: the
// balance of one account (what a patient asks at the desk), the aging
// report and the monthly statement run, each a form of its own that comes
// back to the menu.
#pragma once

#include "runtime/runtime.h"

namespace orv {

// Esc on any of these forms goes back to the main menu.
struct BackToMenu {};

// The lookup dialog, then the account holder's balance, aging and last
// payment on one screen; a key goes back to the lookup.
void run_balance_screen(Runtime& rt);
// The report's form (as-of date, over N days, credits, print); then the
// printer check, progress and the summary.
void run_aging_form(Runtime& rt);
// The statement run's form (date, period's first day, minimum, not billed
// within, print); then the printer check, progress and the summary.
void run_statements_form(Runtime& rt);

}  // namespace orv
