#pragma once
// The keys of the settings file in one table: each key's field, its default,
// the values its control accepts, when the load reads it and what the save
// writes. The load, the save, the record's defaults and the options rules all
// read this table, so a key is added or changed in one place.
#include "settings/settings.h"

#include <QStringView>
#include <optional>
#include <span>
#include <variant>

namespace qv {

class Servent;

// A text that always holds exactly `length` characters, padded with blanks or cut.
struct Fixed_Text {
    QString Settings::*field;
    int length;
};
using Setting_Field = std::variant<int32_t Settings::*, int16_t Settings::*, QString Settings::*, Fixed_Text>;

// What the control that edits a setting does with a value outside its range.
enum class Out_Of_Range {
    Keep,  // the setting keeps the value it had
    Clamp, // the setting takes the nearest end of the range
};

struct Setting_Range {
    int32_t low;
    int32_t high;
    Out_Of_Range outside = Out_Of_Range::Keep;

    bool Holds(int32_t v) const { return v >= low && v <= high; }
    int32_t Clamped(int32_t v) const { return v < low ? low : v > high ? high : v; }
};

// When Load_Settings reads a key.
enum class Load_Step {
    Version,    // first: it decides whether the width lists are read
    Width_List, // only when the file's version is not older than the program's
    Plain,      // every other key; a number the field cannot hold keeps the default
    In_Range,   // last, after the servent identifier; a value outside the range keeps the default
};

struct Setting_Key {
    const char* name;
    Setting_Field field;
    // The default as the file would hold it. skin_folder's empty default
    // stands for the program's folder, which is only known at load.
    const char* default_value;
    std::optional<Setting_Range> range = std::nullopt;
    Load_Step load = Load_Step::Plain;
    // The text written at exit when the control holds the value in force;
    // null when the field is written.
    QString (*saved)(Servent&) = nullptr;
};

// Every key, in the order Save_Settings writes them.
std::span<const Setting_Key> Setting_Keys();

// The key of that name; null for a name the file has no key for.
const Setting_Key* Find_Setting_Key(QStringView name);

// The value a numeric box's control takes for the key: nothing when the rule
// leaves the setting as it was.
std::optional<int32_t> Accepted_Value(const Setting_Key& key, int32_t typed);

// A fixed-text key's length; 0 for any other key.
int Fixed_Length(const Setting_Key& key);

// The field's current value as the file writes it.
QString Field_Text(const Settings& s, const Setting_Field& field);

} // namespace qv
