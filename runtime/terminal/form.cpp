#include "runtime/terminal/form.h"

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

std::string accept_form(Terminal& term, const Form& form, FormData& data) {
    std::vector<int> lines = item_lines(form);
    std::vector<size_t> fields;
    for (size_t i = 0; i < form.items.size(); ++i)
        if (form.items[i].kind == ItemKind::Input) fields.push_back(i);
    if (fields.empty()) {
        // Nothing to key: wait for a key that ends the accept.
        for (;;) {
            Key k = term.read_key();
            std::string code = ending_key_code(k.kind);
            if (!code.empty()) return code;
            if (k.kind == KeyKind::Other) term.bell();
        }
    }
    std::vector<std::string> content;
    for (size_t f : fields) content.push_back(rtrim(data.slot(f)));
    size_t current = 0;
    size_t pos = 0;
    bool fresh = true;
    auto show = [&](size_t fi) {
        const Item& it = form.items[fields[fi]];
        std::string s = content[fi];
        s.resize(static_cast<size_t>(it.length), ' ');
        term.put(lines[fields[fi]], it.column, s, it.attr, it.scheme);
    };
    auto enter_field = [&](size_t fi) {
        current = fi;
        pos = 0;
        fresh = true;
    };
    std::string code;
    while (code.empty()) {
        const Item& it = form.items[fields[current]];
        size_t len = static_cast<size_t>(it.length);
        term.set_cursor(lines[fields[current]],
                        it.column + static_cast<int>(std::min(pos, len - 1)));
        Key k = term.read_key();
        std::string& text = content[current];
        code = ending_key_code(k.kind);
        switch (k.kind) {
            case KeyKind::Tab:
            case KeyKind::Down:
                enter_field((current + 1) % fields.size());
                break;
            case KeyKind::BackTab:
            case KeyKind::Up:
                enter_field((current + fields.size() - 1) % fields.size());
                break;
            case KeyKind::Left:
                if (pos > 0) --pos;
                fresh = false;
                break;
            case KeyKind::Right:
                if (pos < text.size() && pos + 1 < len) ++pos;
                fresh = false;
                break;
            case KeyKind::Home:
                pos = 0;
                fresh = false;
                break;
            case KeyKind::End:
                pos = std::min(text.size(), len - 1);
                fresh = false;
                break;
            case KeyKind::Backspace:
                if (pos > 0 && pos <= text.size()) {
                    text.erase(pos - 1, 1);
                    --pos;
                }
                fresh = false;
                show(current);
                break;
            case KeyKind::Delete:
                if (pos < text.size()) {
                    text.erase(pos, 1);
                }
                fresh = false;
                show(current);
                break;
            case KeyKind::Char: {
                std::string candidate = fresh ? std::string() : text;
                size_t at = fresh ? 0 : pos;
                if (candidate.size() >= len || !field_accepts(it, k.ch, candidate)) break;
                if (at > candidate.size()) candidate.resize(at, ' ');
                candidate.insert(at, 1, k.ch);
                text = rtrim(candidate);
                pos = at + 1;
                fresh = false;
                show(current);
                break;
            }
            case KeyKind::Other:  // a key no form uses: a bell, and nothing else
                term.bell();
                break;
            default:  // the ending keys
                break;
        }
    }
    for (size_t fi = 0; fi < fields.size(); ++fi) {
        const Item& it = form.items[fields[fi]];
        std::string s = content[fi];
        s.resize(static_cast<size_t>(it.length), ' ');
        data.slot(fields[fi]) = hand_over(it, s);
        // A field with an edit picture shows its value edited from the
        // moment it is handed over, as the form is painted next, not the
        // raw keys under a message that follows (12.5 shows as 12.50).
        if (it.field_class == FieldClass::Edited) content[fi] = data.slot(fields[fi]);
        show(fi);
    }
    term.refresh();
    return code;
}

}  // namespace orv
