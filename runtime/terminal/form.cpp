#include "runtime/terminal/form.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orv {

Item literal(int line, int column, std::string text, uint8_t attr, std::optional<Scheme> scheme) {
    Item i;
    i.line = line;
    i.column = column;
    i.kind = ItemKind::Literal;
    i.length = static_cast<int>(text.size());
    i.attr = attr;
    i.scheme = scheme;
    i.text = std::move(text);
    return i;
}

Item output(int line, int column, int length, std::string name, uint8_t attr,
            std::optional<Scheme> scheme) {
    Item i;
    i.line = line;
    i.column = column;
    i.kind = ItemKind::Output;
    i.length = length;
    i.attr = attr;
    i.scheme = scheme;
    i.name = std::move(name);
    return i;
}

Item input(int line, int column, int length, std::string name, uint8_t attr, FieldClass cls,
           std::optional<Scheme> scheme) {
    Item i = output(line, column, length, std::move(name), attr, scheme);
    i.kind = ItemKind::Input;
    i.field_class = cls;
    return i;
}

FormData::FormData(const Form& form) : form_(&form) {
    for (const Item& it : form.items) {
        std::string s = it.kind == ItemKind::Literal ? it.text : std::string();
        s.resize(static_cast<size_t>(it.length), ' ');
        slots_.push_back(std::move(s));
    }
}

const std::string& FormData::get(std::string_view name) const {
    for (size_t i = 0; i < form_->items.size(); ++i)
        if (form_->items[i].name == name) return slots_[i];
    throw std::logic_error("form has no field " + std::string(name));
}

void FormData::set(std::string_view name, std::string_view value) {
    for (size_t i = 0; i < form_->items.size(); ++i) {
        if (form_->items[i].name == name) {
            std::string s(value.substr(0, static_cast<size_t>(form_->items[i].length)));
            s.resize(static_cast<size_t>(form_->items[i].length), ' ');
            slots_[i] = std::move(s);
            return;
        }
    }
    throw std::logic_error("form has no field " + std::string(name));
}

namespace {

// Resolves "same line as the item before".
std::vector<int> item_lines(const Form& form) {
    std::vector<int> lines;
    int last = 1;
    for (const Item& it : form.items) {
        if (it.line > 0) last = it.line;
        lines.push_back(last);
    }
    return lines;
}

bool field_accepts(const Item& it, char c, std::string_view content) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
    switch (it.field_class) {
        case FieldClass::Numeric:
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        case FieldClass::Edited:
            return it.edit && it.edit->accepts(c, content);
        default:
            return true;
    }
}

std::string hand_over(const Item& it, const std::string& content) {
    switch (it.field_class) {
        case FieldClass::Numeric:
            return numeric_hand_over(content, it.length);
        case FieldClass::Edited: {
            std::string s = it.edit ? it.edit->hand_over(content) : content;
            s.resize(static_cast<size_t>(it.length), ' ');
            return s;
        }
        default:
            return content;
    }
}

std::string rtrim(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

std::string numeric_hand_over(std::string_view typed, int length) {
    std::string digits;
    for (char c : typed)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() > static_cast<size_t>(length))
        digits = digits.substr(digits.size() - static_cast<size_t>(length));
    return std::string(static_cast<size_t>(length) - digits.size(), '0') + digits;
}

void display_form(Terminal& term, const Form& form, const FormData& data) {
    if (form.clear_screen) term.clear(form.clear_scheme);
    std::vector<int> lines = item_lines(form);
    for (size_t i = 0; i < form.items.size(); ++i) {
        const Item& it = form.items[i];
        term.put(lines[i], it.column, data.slot(i), it.attr, it.scheme);
    }
    if (form.bell) term.bell();
    term.refresh();
}

// The key code of a key that ends an accept; empty for any other key.
std::string ending_key_code(KeyKind kind) {
    switch (kind) {
        case KeyKind::Enter:
            return kKeyEnter;
        case KeyKind::Esc:
            return kKeyEsc;
        case KeyKind::F1:
            return kKeyF1;
        case KeyKind::F2:
            return kKeyF2;
        case KeyKind::F3:
            return kKeyF3;
        case KeyKind::F4:
            return kKeyF4;
        case KeyKind::F5:
            return kKeyF5;
        default:
            return "";
    }
}

namespace {

// One accept of a form's input fields: the field the cursor is in, where in
// it, and what each field holds, with one method a key. The first printable
// key after the cursor enters a field replaces its content (fresh).
class FieldEditor {
  public:
    FieldEditor(Terminal& term, const Form& form, FormData& data)
        : term_(term), form_(form), data_(data), lines_(item_lines(form)) {
        for (size_t i = 0; i < form.items.size(); ++i)
            if (form.items[i].kind == ItemKind::Input) fields_.push_back(i);
        for (size_t f : fields_) content_.push_back(rtrim(data.slot(f)));
    }

    bool has_fields() const { return !fields_.empty(); }

    // Keys until one ends the accept: its code.
    std::string run() {
        for (;;) {
            place_cursor();
            Key k = term_.read_key();
            std::string code = ending_key_code(k.kind);
            if (!code.empty()) return code;
            on_key(k);
        }
    }

    // What was keyed into the record area, each field shown as handed over.
    void hand_over_all() {
        for (size_t fi = 0; fi < fields_.size(); ++fi) {
            const Item& it = item(fi);
            data_.slot(fields_[fi]) = hand_over(it, padded(fi));
            // A field with an edit picture shows its value edited from the
            // moment it is handed over, as the form is painted next, not the
            // raw keys under a message that follows (12.5 shows as 12.50).
            if (it.field_class == FieldClass::Edited) content_[fi] = data_.slot(fields_[fi]);
            show(fi);
        }
        term_.refresh();
    }

  private:
    void on_key(const Key& k) {
        switch (k.kind) {
            case KeyKind::Tab:
            case KeyKind::Down:
                return enter_field((current_ + 1) % fields_.size());
            case KeyKind::BackTab:
            case KeyKind::Up:
                return enter_field((current_ + fields_.size() - 1) % fields_.size());
            case KeyKind::Left:
                return left();
            case KeyKind::Right:
                return right();
            case KeyKind::Home:
                return home();
            case KeyKind::End:
                return end();
            case KeyKind::Backspace:
                return backspace();
            case KeyKind::Delete:
                return delete_here();
            case KeyKind::Char:
                return type(k.ch);
            case KeyKind::Other:  // a key no form uses: a bell, and nothing else
                return term_.bell();
            default:  // the ending keys, which run() takes
                return;
        }
    }

    void enter_field(size_t fi) {
        current_ = fi;
        pos_ = 0;
        fresh_ = true;
    }
    void left() {
        if (pos_ > 0) --pos_;
        fresh_ = false;
    }
    void right() {
        if (pos_ < text().size() && pos_ + 1 < length()) ++pos_;
        fresh_ = false;
    }
    void home() {
        pos_ = 0;
        fresh_ = false;
    }
    void end() {
        pos_ = std::min(text().size(), length() - 1);
        fresh_ = false;
    }
    void backspace() {
        if (pos_ > 0 && pos_ <= text().size()) {
            text().erase(pos_ - 1, 1);
            --pos_;
        }
        fresh_ = false;
        show(current_);
    }
    void delete_here() {
        if (pos_ < text().size()) text().erase(pos_, 1);
        fresh_ = false;
        show(current_);
    }
    // A key the field takes goes in at the cursor (at the start of an
    // emptied field when fresh); a full field takes no more.
    void type(char c) {
        std::string candidate = fresh_ ? std::string() : text();
        size_t at = fresh_ ? 0 : pos_;
        if (candidate.size() >= length() || !field_accepts(item(current_), c, candidate)) return;
        if (at > candidate.size()) candidate.resize(at, ' ');
        candidate.insert(at, 1, c);
        text() = rtrim(candidate);
        pos_ = at + 1;
        fresh_ = false;
        show(current_);
    }

    const Item& item(size_t fi) const { return form_.items[fields_[fi]]; }
    size_t length() const { return static_cast<size_t>(item(current_).length); }
    std::string& text() { return content_[current_]; }
    std::string padded(size_t fi) const {
        std::string s = content_[fi];
        s.resize(static_cast<size_t>(item(fi).length), ' ');
        return s;
    }
    void show(size_t fi) {
        const Item& it = item(fi);
        term_.put(lines_[fields_[fi]], it.column, padded(fi), it.attr, it.scheme);
    }
    void place_cursor() {
        term_.set_cursor(lines_[fields_[current_]],
                         item(current_).column + static_cast<int>(std::min(pos_, length() - 1)));
    }

    Terminal& term_;
    const Form& form_;
    FormData& data_;
    std::vector<int> lines_;
    std::vector<size_t> fields_;        // the input items, in order
    std::vector<std::string> content_;  // each field's text, without trailing blanks
    size_t current_ = 0;
    size_t pos_ = 0;
    bool fresh_ = true;
};

}  // namespace

std::string accept_form(Terminal& term, const Form& form, FormData& data) {
    FieldEditor editor(term, form, data);
    if (!editor.has_fields()) {
        // Nothing to key: wait for a key that ends the accept.
        for (;;) {
            Key k = term.read_key();
            std::string code = ending_key_code(k.kind);
            if (!code.empty()) return code;
            if (k.kind == KeyKind::Other) term.bell();
        }
    }
    std::string code = editor.run();
    editor.hand_over_all();
    return code;
}

}  // namespace orv
