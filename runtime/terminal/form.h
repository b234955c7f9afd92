// Forms: a fixed, ordered list of items painted with display_form and, when
// it has input fields, keyed by the operator with accept_form.
//
// A form is data, written as a table that reads like its layout. Each form
// has one data area (FormData) holding the text of every item; an input
// field keeps what was typed into it last for as long as the data area
// lives, unless the program loads it.
//
// Editing during an accept: the cursor starts in the first input field; Tab
// and Down go to the next field, Shift-Tab and Up to the previous one; a
// full field does not move on by itself; Left, Right, Home, End, Backspace
// and Delete edit inside the field; the first printable key typed after the
// cursor enters a field replaces the field's whole content; Enter, Esc and
// F1 to F5 end the accept from any field.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/terminal/terminal.h"

namespace orv {

enum class ItemKind { Literal, Output, Input };
enum class FieldClass { Alphanumeric, Numeric, Edited };

// How an edited field takes keys and hands its value over (the amount).
struct FieldEdit {
    std::function<bool(char typed, std::string_view content)> accepts;
    std::function<std::string(std::string_view typed)> hand_over;
};

struct Item {
    int line = 0;  // 0: the line of the item before
    int column = 1;
    ItemKind kind = ItemKind::Literal;
    int length = 0;  // 0 for a literal: the length of its text
    uint8_t attr = kPlain;
    std::optional<Scheme> scheme = Scheme::Normal;  // nullopt: default colours
    std::string text;                               // a literal's text
    std::string name;                               // an output or input field's name
    FieldClass field_class = FieldClass::Alphanumeric;
    const FieldEdit* edit = nullptr;  // for FieldClass::Edited
};

struct Form {
    bool clear_screen = false;
    bool bell = false;
    Scheme clear_scheme = Scheme::Normal;
    std::vector<Item> items;
};

// Items for the tables.
Item literal(int line, int column, std::string text, uint8_t attr = kPlain,
             std::optional<Scheme> scheme = Scheme::Normal);
Item output(int line, int column, int length, std::string name, uint8_t attr = kPlain,
            std::optional<Scheme> scheme = Scheme::Normal);
Item input(int line, int column, int length, std::string name, uint8_t attr = kPlain,
           FieldClass cls = FieldClass::Alphanumeric,
           std::optional<Scheme> scheme = Scheme::Normal);

class FormData {
  public:
    explicit FormData(const Form& form);
    // The field's slot, always exactly its length.
    const std::string& get(std::string_view name) const;
    void set(std::string_view name, std::string_view value);
    const std::string& slot(size_t item) const { return slots_[item]; }
    std::string& slot(size_t item) { return slots_[item]; }

  private:
    const Form* form_;
    std::vector<std::string> slots_;
};

// Key codes as the programs test them.
inline constexpr const char* kKeyEnter = "00";
inline constexpr const char* kKeyEsc = "01";
inline constexpr const char* kKeyF1 = "02";
inline constexpr const char* kKeyF2 = "03";
inline constexpr const char* kKeyF3 = "04";
inline constexpr const char* kKeyF4 = "05";
inline constexpr const char* kKeyF5 = "06";

void display_form(Terminal& term, const Form& form, const FormData& data);
// Returns the key code of the key that ended the accept.
std::string accept_form(Terminal& term, const Form& form, FormData& data);

// A numeric field's hand-over: its digits right-aligned with leading zeros.
std::string numeric_hand_over(std::string_view typed, int length);

}  // namespace orv
