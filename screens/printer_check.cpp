/*
 * Holds a program at an error box until the printer reports ready. printer_check tests the printer
 * first and draws the box only on failure, then tests again after each key other than Esc. What
 * was typed in the box is kept in the runtime, so it outlasts a single call.
 */
#include "screens/printer_check.h"

#include "runtime/terminal/form.h"
#include "screens/box.h"
#include "screens/header.h"

namespace orv {
namespace {

Form make_printer_error_box() {
    using namespace frame;
    const Scheme box = Scheme::Box;
    const uint8_t hl = kHighlight;
    auto edge_blanks = [&](int line) {
        return literal(line, 11, frame_line(kSide, ' ', kSide, 59), hl, box);
    };
    Form f;
    f.bell = true;
    f.items = {
        literal(5, 11, frame_line(kTopLeft, kDouble, kTopRight, 59), hl, box),
        literal(6, 11, std::string(1, kSide) + std::string(17, ' '), hl, box),
        literal(6, 29, "   PRINTER  ERROR", hl, box),
        literal(6, 46, std::string(23, ' ') + kSide, hl, box),
        literal(7, 11, frame_line(kTeeLeft, kSingle, kTeeRight, 59), hl, box),
        literal(8, 11, std::string(1, kSide), hl, box),
        literal(8, 12, std::string(57, ' '), kPlain, box),
        literal(8, 69, std::string(1, kSide), hl, box),
        literal(9, 11, std::string(1, kSide) + "  ", hl, box),
        literal(9, 14, "Your printer is turned off, off-line, or out of", kPlain, box),
        literal(9, 61, std::string(8, ' ') + kSide, hl, box),
        literal(10, 11, std::string(1, kSide) + "  ", hl, box),
        literal(10, 14, "paper. Printer must be available before continuing.", kPlain, box),
        literal(10, 65, std::string(4, ' ') + kSide, hl, box),
        edge_blanks(11),
        edge_blanks(12),
        literal(13, 11, frame_line(kSide, kSingle, kTeeRight, 59), hl, box),
        literal(14, 11, std::string(1, kSide) + "  ", hl, box),
        literal(14, 14, "Ready printer, then press any key to continue. Press", hl, box),
        literal(14, 66, std::string(3, ' ') + kSide, hl, box),
        literal(15, 11, std::string(1, kSide) + "  ", hl, box),
        literal(15, 14, "[Esc] to exit program.  ", hl, box),
        literal(15, 39, std::string(30, ' ') + kSide, hl, box),
        literal(16, 11, frame_line(kBottomLeft, kDouble, kBottomRight, 59), hl, box),
        input(15, 38, 1, "answer", kPlain, FieldClass::Alphanumeric, box),
    };
    return f;
}

}  // namespace

void printer_check(Runtime& rt) {
    // The box is the same for each call and is built once; the data typed into it belongs to this
    // call.
    static const Form box = make_printer_error_box();
    FormData data(box);
    // The answer shows what was typed into it last, also in an earlier box.
    std::string& kept = rt.kept_inputs["printer answer"];
    if (!kept.empty()) data.set("answer", kept);
    for (;;) {
        uint8_t status = rt.printer.test_printer();
        // Set on every test, so the return code holds the ready status once this function returns.
        rt.return_code = status;
        if (status == kPrinterReady) {
            rt.clear_screen();
            return;
        }
        display_form(rt.term, box, data);
        std::string key = accept_form(rt.term, box, data);
        // Saved before Esc is looked at, so the answer is kept on that way out too.
        kept = data.get("answer");
        if (key == kKeyEsc) rt.call_program("KLV03000.EXE");
    }
}

}  // namespace orv
