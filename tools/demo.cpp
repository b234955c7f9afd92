// orvfile demo DIR: a small practice to try the programs on: a heading,
// phone and posting on; procedures, some with a second description line;
// families with responsible parties and patients sharing a name key; a
// year of posted history.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "records/amount.h"
#include "records/layouts.h"
#include "tools/commands.h"

namespace orv::tools {
namespace {

struct Person {
    const char* chart;
    const char* last;
    const char* first;
    const char* middle;
    const char* address_1;
    const char* address_2;
    const char* birth;
    const char* account;
    const char* responsible;
};

const Person kPeople[] = {
    {"000123", "SMITH", "JOHN", "Q", "12 ELM STREET", "SPRINGFIELD IL 62701", "540316", "000000",
     "000000"},
    {"000124", "SMITH", "MARY", "A", "12 ELM STREET", "SPRINGFIELD IL 62701", "560812", "000000",
     "000123"},
    {"000125", "SMITH", "JAMES", "T", "12 ELM STREET", "SPRINGFIELD IL 62701", "150402", "000000",
     "000123"},
    {"000130", "LEE", "ANNA", "K", "400 OAK AVENUE APT 3", "SPRINGFIELD IL 62704", "800101",
     "004711", "000000"},
    {"000131", "LEE", "ALBERT", "J", "400 OAK AVENUE APT 3", "SPRINGFIELD IL 62704", "780920",
     "004711", "000130"},
    {"000140", "GARCIA", "ROSA", "M", "9 MAPLE COURT", "CHATHAM IL 62629", "650227", "000000",
     "000000"},
    {"000141", "GARCIA", "LUIS", " ", "9 MAPLE COURT", "CHATHAM IL 62629", "120715", "000000",
     "000140"},
    {"000150", "SMITH", "JOAN", "P", "77 BIRCH ROAD", "ROCHESTER IL 62563", "700505", "000000",
     "000000"},
};

struct Proc {
    const char* code;
    const char* d1;
    const char* d2;
    long fee;
};

const Proc kProcedures[] = {
    {"00110", "PERIODIC ORAL EXAM", "", 4500},
    {"00150", "COMPREHENSIVE ORAL EXAM", "NEW OR ESTABLISHED PAT.", 8500},
    {"00210", "X-RAYS COMPLETE SERIES", "INCLUDING BITEWINGS", 12000},
    {"00272", "BITEWINGS - TWO FILMS", "", 4000},
    {"01110", "PROPHYLAXIS - ADULT", "", 9000},
    {"01120", "PROPHYLAXIS - CHILD", "", 6500},
    {"01206", "FLUORIDE VARNISH", "", 3500},
    {"02140", "AMALGAM - ONE SURFACE", "PRIMARY OR PERMANENT", 13500},
    {"02330", "RESIN - ONE SURF ANTER.", "", 15500},
    {"02750", "CROWN - PORCELAIN/METAL", "HIGH NOBLE METAL", 110000},
    {"03310", "ROOT CANAL - ANTERIOR", "EXCLUDING FINAL RESTOR.", 72000},
    {"07140", "EXTRACTION - ERUPTED", "", 16500},
};

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

std::string two(int n) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

}  // namespace

int cmd_demo(const Args& args) {
    if (args.size() != 1) {
        std::cerr << "usage: orvfile demo DIR\n";
        return 2;
    }
    std::filesystem::path dir(args[0]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "orvfile: cannot create " << dir.string() << ": " << ec.message() << "\n";
        return 1;
    }
    if (std::filesystem::exists(dir / "PATIENT.DAT")) {
        std::cerr << "orvfile: " << dir.string()
                  << " already holds a practice; nothing was written\n";
        return 1;
    }
    auto file = [&](const char* n) { return (dir / n).string(); };
    std::string error;
    auto load = [&](const char* name, const std::vector<std::string>& lines) {
        if (!error.empty()) return;
        load_lines(file(name), "", "", "", lines, false, error);
    };

    std::string r1 = pad("SPRINGFIELD FAMILY DENTISTRY", 40) + pad("1200 WEST MONROE STREET", 40) +
                     pad("SPRINGFIELD IL 62704", 40);
    std::string r2(120, ' ');
    practice::phone_area_code.put(r2, "217");
    practice::phone_exchange.put(r2, "555");
    practice::phone_number.put(r2, "0142");
    practice::posting_switch.put(r2, "X");
    load("STATIC.DAT", {r1, r2, std::string(120, ' ')});

    std::vector<std::string> procs;
    for (const Proc& p : kProcedures)
        procs.push_back(pad(p.code, 5) + pad(p.d1, 24) + pad(p.d2, 24) + encode_signed(p.fee, 6));
    load("PROCEDUR.DAT", procs);

    std::vector<std::string> master, charts, names;
    std::map<std::string, int> sequences;
    int slot = 0;
    for (const Person& p : kPeople) {
        ++slot;
        std::string rec(patient::kLength, ' ');
        patient::last_name.put(rec, p.last);
        patient::first_name.put(rec, p.first);
        patient::middle_initial.put(rec, p.middle);
        patient::address_line_1.put(rec, p.address_1);
        patient::address_line_2.put(rec, p.address_2);
        patient::age.put(rec, "00");
        patient::chart_number.put(rec, p.chart);
        patient::birth_date.put(rec, p.birth);
        patient::account_number.put(rec, p.account);
        patient::responsible_chart.put(rec, p.responsible);
        char s[8];
        std::snprintf(s, sizeof s, "%05d", slot);
        master.push_back(std::string(s) + " " + rec);
        charts.push_back(std::string(p.chart) + s);
        std::string key = pad(p.last, 10).substr(0, 10) + std::string(1, p.first[0]);
        names.push_back(key + two(++sequences[key]) + s);
    }
    std::sort(charts.begin(), charts.end());
    std::sort(names.begin(), names.end());
    load("PATIENT.DAT", master);
    load("PATCHART.DAT", charts);
    load("PATNAME.DAT", names);
    load("ARTRANS.DAT", {transaction::empty_queue_record()});

    // Last year's history: visits of the two families, so the display pages.
    struct Entry {
        const char* account;
        const char* patient;
        const char* date;
        char type;
        const char* proc;
        long cents;
        char ins;
    };
    const Entry entries[] = {
        {"000123", "000123", "250114", '1', "00150", 8500, ' '},
        {"000123", "000123", "250114", '1', "00210", 12000, ' '},
        {"000123", "000123", "250114", '2', "     ", 10000, ' '},
        {"000123", "000124", "250302", '1', "01110", 9000, 'Y'},
        {"000123", "000124", "250302", '2', "     ", 9000, 'Y'},
        {"000123", "000125", "250611", '1', "01120", 6500, ' '},
        {"000123", "000125", "250611", '1', "01206", 3500, ' '},
        {"000123", "000123", "250920", '1', "02750", 110000, '1'},
        {"000123", "000123", "250920", '2', "     ", 80000, '1'},
        {"000123", "000123", "251003", '3', "     ", -1500, ' '},
        {"000123", "000123", "251003", '2', "     ", 30000, ' '},
        {"000123", "000124", "251117", '1', "00110", 4500, ' '},
        {"000130", "000130", "250505", '1', "00110", 4500, ' '},
        {"000130", "000131", "250505", '1', "07140", 16500, ' '},
        {"000130", "000130", "250505", '2', "     ", 21000, ' '},
    };
    std::map<std::string, std::string> history;  // key -> record
    for (const Entry& e : entries) {
        history[history::header_key(e.account)] = history::header_record(e.account);
        history[history::trailer_key(e.account)] = history::trailer_record(e.account);
        std::string base = std::string(e.account) + e.date + e.type;
        int seq = 1;
        while (history.count(base + two(seq))) ++seq;
        std::string rec = base + two(seq) + e.patient + e.proc + encode_signed(e.cents, 8) + e.ins;
        history[base + two(seq)] = pad(rec, history::kLength);
    }
    std::vector<std::string> lines;
    for (auto& [k, v] : history) lines.push_back(v);
    load("HISTRY25.DAT", lines);
    if (!error.empty()) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    std::cout << "orvfile: demo practice made in " << dir.string() << "\n";
    return 0;
}

}  // namespace orv::tools
