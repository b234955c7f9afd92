#include "screens/program_main.h"
#include "walkout/walkout.h"

int main(int argc, char** argv) {
    static const orv::ProgramHelp help{
        "KLV03016", "The walkout statement at the patient's checkout.",
        "Finds the patient by name or chart number, takes the visit's charges, payments\n"
        "and adjustments, prints the walkout statement on LPT1 and, after F4 with posting\n"
        "on, queues the transactions in ARTRANS.DAT. Works on the data files of the\n"
        "current folder; needs a terminal of at least 80 x 24.\n"
        "\n"
        "Keys: Tab or Down to the next field, Shift-Tab or Up back; Enter adds a\n"
        "charge, F2 a payment, F3 an adjustment; F4 finishes and posts, F5 prints only;\n"
        "F1 starts over; Esc goes back to the main menu (KLV03000).\n"
        "Settings: ORVANTIC_LPT1 (where LPT1 goes), ORVANTIC_DATABASE (the practice in\n"
        "a PostgreSQL database instead of the current folder), ESCDELAY.\n"};
    return orv::program_main(orv::run_walkout, true, help, argc, argv);
}
