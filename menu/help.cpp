/*
 * Shows the help in two levels: run_help puts up the list of topics and reads a selection, and
 * show_topic turns the pages of the chosen one. Both forms are built from help_topics(), so the
 * text and the number of pages come from there. Esc in a topic returns to the list, and Esc in the
 * list returns to the caller.
 */
#include "menu/help.h"

#include "menu/help_pages.h"
#include "runtime/terminal/form.h"
#include "screens/header.h"

namespace orv {
namespace {

constexpr const char* kSubtitle = "      HELP       ";

// The topics as the main menu lists its choices: a number in reverse on
// every second line from line 5.
Form topics_menu() {
    Form f;
    f.clear_screen = true;
    f.items = {title_item(), literal(3, 32, kSubtitle, kReverse)};
    const auto& topics = help_topics();
    for (size_t i = 0; i < topics.size(); ++i) {
        int line = 5 + 2 * static_cast<int>(i);
        f.items.push_back(literal(line, 22, " " + std::to_string(i + 1) + " ", kReverse));
        f.items.push_back(literal(line, 25, "  " + topics[i].title));
    }
    f.items.push_back(literal(20, 35, "SELECTION", kHighlight | kBlink));
    f.items.push_back(input(20, 46, 1, "selection"));
    f.items.push_back(literal(24, 70, "ESC-EXIT", kReverse | kBlink));
    return f;
}

// The page index is used unchecked: show_topic starts at 0 and stays below the page count, which
// needs a topic to have at least one page.
Form topic_page(const HelpTopic& topic, size_t page) {
    Form f;
    f.clear_screen = true;
    f.items = {title_item(), literal(3, 28, centred(topic.title, 25), kReverse)};
    int line = kHelpFirstLine;
    for (const std::string& text : topic.pages[page])
        f.items.push_back(literal(line++, kHelpColumn, text));
    f.items.push_back(literal(24, 1, "F2", kReverse));
    f.items.push_back(literal(24, 4, "NEXT PAGE", kHighlight));
    f.items.push_back(literal(24, 15, "F3", kReverse));
    f.items.push_back(literal(24, 18, "PAGE BACK", kHighlight));
    f.items.push_back(literal(
        24, 34, "PAGE " + std::to_string(page + 1) + " OF " + std::to_string(topic.pages.size())));
    f.items.push_back(literal(24, 70, "ESC ", kReverse));
    f.items.push_back(literal(24, 74, "EXIT", kHighlight));
    return f;
}

// A topic's pages: F2 or Enter onwards, F3 back, Esc to the topics; any
// other key waits again.
void show_topic(Runtime& rt, const HelpTopic& topic) {
    size_t page = 0;
    for (;;) {
        Form f = topic_page(topic, page);
        FormData data(f);
        display_form(rt.term, f, data);
        // A break leaves only this inner loop, so the form is built and drawn again on a page
        // turn, while other keys just wait here.
        for (;;) {
            std::string key = rt.accept_at(23, 40);
            if (key == kKeyEsc) return;
            // With two pages, F2 goes from page 0 to 1; there 2 < 2 fails and the last page stays.
            if ((key == kKeyF2 || key == kKeyEnter) && page + 1 < topic.pages.size()) {
                ++page;
                break;
            }
            if (key == kKeyF3 && page > 0) {
                --page;
                break;
            }
        }
    }
}

}  // namespace

void run_help(Runtime& rt) {
    Form f = topics_menu();
    FormData data(f);
    const auto& topics = help_topics();
    for (;;) {
        data.set("selection", " ");
        display_form(rt.term, f, data);
        if (accept_form(rt.term, f, data) == kKeyEsc) return;
        std::string choice = data.get("selection");
        // With five topics the bound is '6', so '1' to '5' pass and '3' gives index 2. A blank
        // fails the test and the list is shown again.
        if (choice[0] >= '1' && choice[0] < static_cast<char>('1' + topics.size()))
            show_topic(rt, topics[static_cast<size_t>(choice[0] - '1')]);
    }
}

}  // namespace orv
