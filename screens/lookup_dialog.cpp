/*
 * Finds one patient's master record by name or by chart number. select_patient runs a small state
 * machine: the menu picks a path, and each path reads an index for a slot, leaves it in
 * master_record_number_ and calls read_master, which copies the record into selected_. The name
 * path then asks for confirmation and can step on to the next patient with the same key; the chart
 * path selects without asking. The forms are built once from the options, and the steps get and
 * set values by the field names given there. Code after a fatal_ call relies on the callback not
 * returning.
 */
#include "screens/lookup_dialog.h"

#include <cstdlib>

#include "records/edits.h"
#include "records/layouts.h"
#include "screens/box.h"
#include "screens/header.h"
#include "screens/timed_pause.h"

namespace orv {

// LookupOptions gives its numbers and flags no defaults, so a field added there must be set both
// here and in history_lookup_options(), or it is read uninitialised.
LookupOptions walkout_lookup_options() {
    LookupOptions o;
    o.subtitle_line = 4;
    o.subtitle = "    WALKOUT STATEMENT    ";
    o.blank_name_checks_typed = false;
    o.invalid_chart_line = 12;
    o.invalid_chart_back_to_menu = true;
    o.chart_index_errors_fatal = false;
    o.chart_not_found_suffix = "  NOT ON FILE";
    o.names_follow_master = true;
    o.confirmation_highlight = true;
    o.age_blank_leading_zero = true;
    o.start_over_legend = "F1-START OVER";
    o.esc_legend = true;
    o.name_index_error = "PROBLEM IN NAME FILE";
    o.chart_index_error = "PROBLEM IN CHART NUMBER FILE";
    o.master_error = "BAD MASTER FILE";
    return o;
}

LookupOptions history_lookup_options() {
    LookupOptions o;
    o.subtitle_line = 3;
    o.subtitle = "HISTORY DISPLAY AND PRINT";
    o.blank_name_checks_typed = true;
    o.invalid_chart_line = 13;
    o.invalid_chart_back_to_menu = false;
    o.chart_index_errors_fatal = true;
    o.chart_not_found_suffix = " DOES NOT EXIST";
    o.names_follow_master = false;
    o.confirmation_highlight = false;
    o.age_blank_leading_zero = false;
    o.start_over_legend = "F1 - START OVER";
    o.esc_legend = false;
    o.name_index_error = "ERROR IN NAME FILE. STATUS = ";
    o.chart_index_error = "ERROR IN NUMBER KEY FILE. STATUS = ";
    o.master_error = "ERROR IN MASTER FILE. STATUS = ";
    return o;
}

namespace {

// Only the subtitle and its line depend on the options. menu() reads the answer back under the
// name "selection", so the two must change together.
Form make_menu(const LookupOptions& o) {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(o.subtitle_line, 28, o.subtitle, kReverse),
        literal(7, 26, " 1 ", kReverse),
        literal(7, 29, "  LOCATE BY NAME ", kPlain),
        literal(9, 26, " 2 ", kReverse),
        literal(9, 29, "  LOCATE BY CHART NUMBER", kPlain),
        literal(13, 35, "SELECTION", kHighlight | kBlink),
        input(13, 46, 1, "selection"),
        literal(24, 70, "ESC-EXIT", kReverse | kBlink),
    };
    return f;
}

Form make_name_form() {
    Form f;
    f.items = {
        literal(13, 31, "LAST NAME: ", kHighlight),
        input(13, 42, 30, "last_name"),
        literal(14, 31, "FIRST INITIAL:", kHighlight),
        input(14, 46, 1, "initial"),
    };
    return f;
}

Form make_chart_form() {
    Form f;
    f.items = {
        literal(13, 31, "CHART NUMBER: ", kHighlight),
        input(13, 45, 6, "chart", kPlain, FieldClass::Numeric),
    };
    return f;
}

Form make_confirmation(const LookupOptions& o) {
    // One attribute serves the six patient outputs, so the option switches them together; the
    // labels keep their own.
    uint8_t out = o.confirmation_highlight ? kHighlight : kPlain;
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(5, 21, "LAST NAME: "),
        output(5, 32, 20, "last_name", out),
        literal(6, 20, "FIRST NAME: "),
        output(6, 32, 12, "first_name", out),
        literal(6, 44, "  CHART: "),
        output(6, 53, 6, "chart", out),
        literal(7, 23, "ADDRESS: "),
        output(7, 32, 30, "address_1", out),
        output(8, 32, 30, "address_2", out),
        literal(10, 27, "AGE: "),
        output(10, 32, 2, "age", out),
        literal(13, 26, "IS THIS THE RIGHT ONE?", kHighlight),
        literal(13, 49, "(Y/N)", kHighlight | kBlink),
    };
    // The question ends at column 47, "(Y/N)" takes 49 to 53 and the answer is at 55, so these two
    // blanks fill the gaps at 48 and 54.
    if (o.confirmation_highlight) {
        f.items.push_back(literal(13, 48, " "));
        f.items.push_back(literal(13, 54, " "));
    } else {
        f.items.push_back(literal(14, 20, std::string(28, ' ')));
    }
    f.items.push_back(input(13, 55, 1, "answer"));
    f.items.push_back(literal(24, 1, o.start_over_legend, kReverse));
    // Only the legend is optional: confirm() acts on Esc whether or not it is shown.
    if (o.esc_legend) f.items.push_back(literal(24, 66, "ESC-EXIT", kReverse));
    return f;
}

Form make_name_not_found_box() {
    using namespace frame;
    const uint8_t edge = kHighlight;
    const Scheme box = Scheme::Box;
    Form f;
    f.items.push_back(literal(12, 21, frame_line(kTopLeft, kDouble, kTopRight, 40), edge, box));
    f.items.push_back(literal(13, 21, frame_line(kSide, ' ', kSide, 40), edge, box));
    f.items.push_back(literal(13, 33, "NAME NOT ON FILE", kHighlight | kBlink, box));
    f.items.push_back(literal(14, 21, frame_line(kTeeLeft, kSingle, kTeeRight, 40), edge, box));
    for (int line = 15; line <= 18; ++line)
        f.items.push_back(literal(line, 21, frame_line(kSide, ' ', kSide, 40), edge, box));
    f.items.push_back(literal(15, 25, "Last Name:", kPlain, box));
    f.items.push_back(output(15, 36, 20, "last_name", kHighlight, box));
    f.items.push_back(literal(17, 27, "Initial:", kPlain, box));
    f.items.push_back(output(17, 36, 1, "initial", kHighlight, box));
    f.items.push_back(
        literal(19, 21, frame_line(kBottomLeft, kDouble, kBottomRight, 40), edge, box));
    return f;
}

// An empty string counts as blank too.
bool all_blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// Gives -1 as soon as a character is not a digit, and 0 for an empty string. The callers pass two
// characters at most, so the sum cannot overflow.
long digits_value(std::string_view s) {
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Sets slot only on success; on failure it keeps the caller's value and the returned status
// carries the reason.
FileStatus slot_from_index(const IndexedFile& index, std::string_view record_number, long& slot) {
    std::optional<long> n = RelativeFile::slot_of(record_number);
    if (n) {
        slot = *n;
        return FileStatus::ok();
    }
    std::string shown;
    // Bytes outside printable ASCII become '?', so a damaged record cannot put control characters
    // into the message.
    for (char c : record_number) shown += c >= 32 && c <= 126 ? c : '?';
    return FileStatus::io_error(index.path() + ": key '" + index.key() + "': record_number '" +
                                shown + "' is not a slot 00001 to 99999: the file is damaged");
}

// Both dates are YYMMDD; a string shorter than two characters makes substr throw. Today 240310 and
// birth 300615 give 24 - 30 = -6, then 94 with the hundred added, then 93 because 0310 comes
// before 0615.
std::string compute_age(const std::string& today, const std::string& birth) {
    long ty = digits_value(std::string_view(today).substr(0, 2));
    long by = digits_value(std::string_view(birth).substr(0, 2));
    // A year that is not two digits counts as 00 here, so a blank birth date still yields an age
    // instead of an error.
    if (ty < 0) ty = 0;
    if (by < 0) by = 0;
    long age = ty - by;
    if (age < 0) age += 100;
    // Month and day compare correctly as text because both are four digits of fixed width.
    if (today.substr(2, 4) < birth.substr(2, 4)) age -= 1;
    return two_digits(static_cast<int>(std::labs(age)));
}

// Members are initialised in the order the class declares them: the options before the forms built
// from them, and each form before its data. The forms take opt_, since options has been moved from
// by then. The runtime and the three files are held by reference and must outlive the dialog.
LookupDialog::LookupDialog(Runtime& rt, LookupFiles files, LookupOptions options, Leave leave,
                           Fatal fatal)
    : rt_(rt),
      files_(files),
      opt_(std::move(options)),
      leave_(std::move(leave)),
      fatal_(std::move(fatal)),
      menu_form_(make_menu(opt_)),
      name_form_(make_name_form()),
      chart_form_(make_chart_form()),
      confirm_form_(make_confirmation(opt_)),
      not_found_box_(make_name_not_found_box()),
      menu_data_(menu_form_),
      name_data_(name_form_),
      chart_data_(chart_form_),
      confirm_data_(confirm_form_),
      not_found_data_(not_found_box_),
      selected_(patient::kLength, ' ') {}

void LookupDialog::leave() {
    leave_();
    rt_.stop_run();  // leave_ does not return; this keeps the promise if it did
}

// on_menu runs before every showing of the menu, so also after a wrong selection, a failed lookup
// or F1 on the confirmation screen. The record is returned by value, so the caller's string does
// not change with a later lookup.
std::string LookupDialog::select_patient(const std::function<void()>& on_menu) {
    Step step = Step::Menu;
    for (;;) {
        switch (step) {
            case Step::Menu:
                on_menu();
                step = menu();
                break;
            case Step::Name:
                step = by_name();
                break;
            case Step::Chart:
                step = by_chart();
                break;
            case Step::Selected:
                return selected_;
        }
    }
}

LookupDialog::Step LookupDialog::menu() {
    lookup_selection_ = " ";
    display_form(rt_.term, menu_form_, menu_data_);
    std::string key = accept_form(rt_.term, menu_form_, menu_data_);
    lookup_selection_ = menu_data_.get("selection");
    if (key == kKeyEsc) leave();
    if (lookup_selection_ == "1") return Step::Name;
    if (lookup_selection_ == "2") return Step::Chart;
    // Any other answer leads back through select_patient, which calls on_menu again before the
    // menu is redrawn.
    return Step::Menu;
}

// Asks until a usable name is typed, then builds the index key and hands over to read_by_name().
LookupDialog::Step LookupDialog::by_name() {
    for (;;) {
        display_form(rt_.term, name_form_, name_data_);
        std::string key = accept_form(rt_.term, name_form_, name_data_);
        const std::string& typed = name_data_.get("last_name");
        lookup_last_name_ = typed.substr(0, 20);
        lookup_initial_ = name_data_.get("initial");
        if (key == kKeyEsc) leave();
        // The two programs test different text. With 20 blanks and then a letter, the check on all
        // 30 typed characters lets the name pass, while the check on the 20 kept ones asks again.
        // A blank name leads to the menu in the first case and to the form again in the second.
        if (opt_.blank_name_checks_typed) {
            if (all_blank(typed)) return Step::Menu;
        } else if (all_blank(lookup_last_name_)) {
            continue;
        }
        break;
    }
    // The key is the first 10 characters of the last name plus the initial, in upper case: "Smith"
    // padded to 10 and "j" give "SMITH     J". The sequence number that read_by_name() appends
    // tells apart patients who share it, and starts at 1 for each new name.
    name_key_ = upper_ascii(lookup_last_name_.substr(0, 10) + lookup_initial_);
    name_sequence_ = 1;
    return read_by_name();
}

// Each round reads the patient of name_key_ and name_sequence_ and shows the record for
// confirmation. Step::Name from confirm() means another round, with the sequence number it has
// left. Answering "N" past the last patient of a key therefore ends in the not-found box and the
// menu.
LookupDialog::Step LookupDialog::read_by_name() {
    for (;;) {
        IndexedFile& idx = files_.name_index;
        idx.set_key(name_key_ + two_digits(name_sequence_));
        FileStatus st = idx.read_key();
        if (st.invalid_key()) {
            if (st.is_not_found()) {
                show_name_not_found();
                return Step::Menu;
            }
            fatal_(opt_.name_index_error, st);
        }
        // A file that cannot be read at all (not open, damaged) is as fatal
        // as a bad key: going on would bill a patient nobody could read.
        if (st.error()) fatal_(opt_.name_index_error, st);
        // The index yields only a slot number; read_master() takes it from master_record_number_,
        // so this must succeed first.
        st = slot_from_index(idx, patname::record_number.of(idx.record()), master_record_number_);
        if (!st.success()) fatal_(opt_.name_index_error, st);
        read_master();
        Step next = confirm();
        if (next != Step::Name) return next;
        // "N": the next patient of the same name key; any other answer: the same again.
    }
}

void LookupDialog::show_name_not_found() {
    not_found_data_.set("last_name", lookup_last_name_);
    not_found_data_.set("initial", lookup_initial_);
    display_form(rt_.term, not_found_box_, not_found_data_);
    timed_pause(rt_.clock, 3);
}

// Unlike the name path this one has no confirmation screen: a chart number that is found selects
// its patient.
LookupDialog::Step LookupDialog::by_chart() {
    for (;;) {
        lookup_chart_ = "000000";
        display_form(rt_.term, chart_form_, chart_data_);
        std::string key = accept_form(rt_.term, chart_form_, chart_data_);
        lookup_chart_ = chart_data_.get("chart");
        if (key == kKeyEsc) leave();
        if (is_control_value(lookup_chart_)) {
            rt_.clear_screen(Scheme::Box);
            rt_.display_at(opt_.invalid_chart_line, 31, "INVALID CHART NUMBER", kHighlight | kBlink,
                           Scheme::Box);
            timed_pause(rt_.clock, 2);
            if (opt_.invalid_chart_back_to_menu) return Step::Menu;
            continue;
        }
        // Not found is the only failure to test for, because slot_of_chart() sends the others to
        // fatal_.
        if (slot_of_chart(lookup_chart_, master_record_number_).is_not_found()) {
            show_chart_not_found(lookup_chart_);
            return Step::Menu;
        }
        read_master();
        // confirm() fills in the age on the name path; this path skips it, so the age is stored
        // here before the record is handed over.
        patient::age.put(selected_,
                         compute_age(today_, std::string(patient::birth_date.of(selected_))));
        return Step::Selected;
    }
}

// Reduces the index read to two outcomes, ok with slot set or not found. Other failures end in
// fatal_.
FileStatus LookupDialog::slot_of_chart(const std::string& chart, long& slot) {
    IndexedFile& idx = files_.chart_index;
    idx.set_key(chart);
    FileStatus st = idx.read_key();
    if (st.invalid_key()) {
        // Without the option, every invalid-key status is taken as a chart not on file; with it,
        // only a true not-found is.
        if (opt_.chart_index_errors_fatal && !st.is_not_found()) fatal_(opt_.chart_index_error, st);
        return FileStatus::not_found();
    }
    if (st.error()) fatal_(opt_.chart_index_error, st);
    st = slot_from_index(idx, patchart::record_number.of(idx.record()), slot);
    if (!st.success()) fatal_(opt_.chart_index_error, st);
    return FileStatus::ok();
}

// Works on a local slot so that master_record_number_ and selected_ stay as they are. The chart
// index and the master file are shared, however, so their current records change. The caller's
// master string is written only on success.
FileStatus LookupDialog::read_by_chart(const std::string& chart, std::string& master) {
    long slot = 0;
    FileStatus st = slot_of_chart(chart, slot);
    if (!st.success()) return st;
    st = files_.master.read_key(slot);
    // A damaged record would bill, or show, one patient under another.
    if (st.invalid_key() || st.error()) fatal_(opt_.master_error, st);
    if (st.success()) master = files_.master.record();
    return st;
}

// Passing read_by_chart as the reader puts these reads under the same index options and fatal
// reports as the dialog's own.
AccountHolder LookupDialog::account_holder(const std::string& selected) {
    return find_account_holder(selected, [this](const std::string& chart, std::string& master) {
        return read_by_chart(chart, master);
    });
}

void LookupDialog::show_chart_not_found(const std::string& chart) {
    rt_.clear_screen();
    rt_.display_at(10, 26, "CHART ");
    rt_.term.bell();
    rt_.display_at(10, 32, chart, kBlink);
    rt_.display_at(10, 39, opt_.chart_not_found_suffix);
    timed_pause(rt_.clock, 3);
}

// Expects master_record_number_ to have been set by an index read just before. selected_ is a
// copy, so it survives later reads of the master file.
void LookupDialog::read_master() {
    FileStatus st = files_.master.read_key(master_record_number_);
    if (st.success())
        selected_ = files_.master.record();
    else if (st.invalid_key() || st.error())
        fatal_(opt_.master_error, st);
    // name_key_ is left alone, so stepping through patients goes on with the key that was typed.
    // The not-found box, however, then shows the name of the last record read.
    if (opt_.names_follow_master) {
        lookup_last_name_ = std::string(patient::last_name.of(selected_));
        lookup_initial_ = std::string(patient::first_name.of(selected_).substr(0, 1));
        lookup_chart_ = std::string(patient::chart_number.of(selected_));
    }
}

// Stores the age in selected_ before asking, so a "Y" hands over a record that is already
// complete.
LookupDialog::Step LookupDialog::confirm() {
    std::string age = compute_age(today_, std::string(patient::birth_date.of(selected_)));
    patient::age.put(selected_, age);
    confirm_data_.set("last_name", patient::last_name.of(selected_));
    confirm_data_.set("first_name", patient::first_name.of(selected_));
    confirm_data_.set("chart", patient::chart_number.of(selected_));
    confirm_data_.set("address_1", patient::address_line_1.of(selected_));
    confirm_data_.set("address_2", patient::address_line_2.of(selected_));
    // The blanking is for the screen only; the record keeps both digits.
    confirm_data_.set("age", opt_.age_blank_leading_zero ? blank_leading_zero(age) : age);
    display_form(rt_.term, confirm_form_, confirm_data_);
    std::string key = accept_form(rt_.term, confirm_form_, confirm_data_);
    const std::string& answer = confirm_data_.get("answer");
    // The keys are tested before the answer, so F1 returns to the menu even with a "Y" in the
    // field.
    if (key == kKeyEsc) leave();
    if (key == kKeyF1) return Step::Menu;
    if (answer == "Y" || answer == "y") return Step::Selected;
    // Keeps the sequence within the two digits the key has for it: 99 is followed by 0.
    if (answer == "N" || answer == "n") name_sequence_ = (name_sequence_ + 1) % 100;
    return Step::Name;
}

}  // namespace orv
