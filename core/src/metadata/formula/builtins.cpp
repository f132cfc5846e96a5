/*
 * Implements the built-in functions of the formula language and the lookup by name that leads to
 * them. A function takes one Value; where it needs several arguments they come as a tuple, which
 * it unpacks and checks for length and kinds, giving a FormulaError for the first thing that does
 * not fit. The functions that copy or build text, hand on a chosen value or probe a hash set also
 * take from the evaluation's shared Steps and fail once these run out. The table near the end
 * pairs each name with a function pointer, and find_builtin searches it by halves, so its order is
 * part of the code's correctness.
 */
#include "metadata/formula/builtins.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/formula/case_map.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

using R = Result<Value, FormulaError>;
using K = ValueKind;

// The elements of a tuple argument of exactly `n` elements.
Result<const Value::Tuple*, FormulaError> tuple_of(const Value& v, std::size_t n) {
    const Value::Tuple* t = v.as_tuple();
    if (!t) return Err{errors::not_a_tuple(v)};
    if (t->size() != n) return Err{errors::tuple_length(n, v)};
    return t;
}

// Ints and Floats may be mixed, since both are read as doubles, and the result is a Float even for
// two Ints: math::pow of (2, 3) gives 8.0. The first item is checked first, so its error is the
// one reported when both are wrong.
R number_pair(const Value& v, double (*f)(double, double)) {
    TRY_ASSIGN(const Value::Tuple* t, tuple_of(v, 2));
    const Value& x = (*t)[0];
    const Value& y = (*t)[1];
    if (!x.is_number()) return Err{errors::not_a_number(x)};
    if (!y.is_number()) return Err{errors::not_a_number(y)};
    return Value::floating(f(x.number(), y.number()));
}

// Only real Ints pass: a Float is refused even when it is whole, so (6, 2.0) fails on its second
// item. The operation itself has no way to report an error and must give a result for every pair
// of Ints.
R integer_pair(const Value& v, std::int64_t (*f)(std::int64_t, std::int64_t)) {
    TRY_ASSIGN(const Value::Tuple* t, tuple_of(v, 2));
    const Value& x = (*t)[0];
    const Value& y = (*t)[1];
    if (!x.as_int()) return Err{errors::not_an_integer(x)};
    if (!y.as_int()) return Err{errors::not_an_integer(y)};
    return Value::integer(f(*x.as_int(), *y.as_int()));
}

// The function is a template parameter so that each instance has the plain BuiltinFunction
// signature the table needs. The result stays a Float, so floor of 2.7 is 2.0 and not Int 2. An
// argument outside the function's domain is no error: math::sqrt of -1 gives NaN.
template <double (*F)(double)>
R one_number(const Value& v, Steps&) {
    if (!v.is_number()) return Err{errors::not_a_number(v)};
    return Value::floating(F(v.number()));
}

// An Int is tested as the double it converts to, so it is always finite and never NaN.
template <bool (*F)(double)>
R number_test(const Value& v, Steps&) {
    if (!v.is_number()) return Err{errors::not_a_number(v)};
    return Value::boolean(F(v.number()));
}

// The standard functions, wrapped so that their addresses can be taken.
double f_ln(double x) { return std::log(x); }
double f_log2(double x) { return std::log2(x); }
double f_log10(double x) { return std::log10(x); }
double f_exp(double x) { return std::exp(x); }
double f_exp2(double x) { return std::exp2(x); }
double f_sqrt(double x) { return std::sqrt(x); }
double f_cbrt(double x) { return std::cbrt(x); }
double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_asinh(double x) { return std::asinh(x); }
double f_acosh(double x) { return std::acosh(x); }
double f_atanh(double x) { return std::atanh(x); }
double f_floor(double x) { return std::floor(x); }
double f_ceil(double x) { return std::ceil(x); }
double f_round(double x) { return std::round(x); }  // halves away from zero

bool t_nan(double x) { return std::isnan(x); }
bool t_finite(double x) { return std::isfinite(x); }
bool t_infinite(double x) { return std::isinf(x); }
// False for zero and subnormal numbers too, not just for infinities and NaN.
bool t_normal(double x) { return std::isnormal(x); }

// Both branches have been evaluated by the time this runs, because they are items of the argument
// tuple. An error in the branch not chosen therefore still fails the formula: the tuple (true, 1,
// 1 / 0) never gets here.
R f_if(const Value& v, Steps& steps) {
    TRY_ASSIGN(const Value::Tuple* t, tuple_of(v, 3));
    const Value& condition = (*t)[0];
    if (!condition.as_boolean()) return Err{errors::not_a_boolean(condition)};
    const Value& chosen = *condition.as_boolean() ? (*t)[1] : (*t)[2];
    // The chosen value is copied out of the tuple, so its full size is paid for before the copy,
    // nested items included: a text of 10 bytes costs 11 steps.
    if (!steps.take(value_steps(chosen))) return Err{steps.exhausted()};
    return chosen;
}

// Ints and Floats are gathered apart, so that Ints are compared exactly, and the two winners meet
// once at the end. For min of (3, 2.5, 7) the Int side ends at 3 and the Float side at 2.5; 3.0 <
// 2.5 is false, so Float 2.5 is the result.
template <bool Min>
R min_max(const Value& v, Steps&) {
    const Value::Tuple* t = v.as_tuple();
    if (!t) return Err{errors::not_a_tuple(v)};
    std::int64_t best_int = Min ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    double best_float = Min ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (const Value& e : *t) {
        if (const std::int64_t* i = e.as_int()) {
            best_int = Min ? std::min(best_int, *i) : std::max(best_int, *i);
        } else if (const double* f = e.as_float()) {
            // A NaN takes no part in the choice, wherever it stands: max of (1, NaN) is Int 1.
            if (std::isnan(*f)) continue;
            best_float = Min ? std::min(best_float, *f) : std::max(best_float, *f);
        } else {
            return Err{errors::not_a_number(e)};
        }
    }
    const double as_float = static_cast<double>(best_int);
    // The comparison is strict, so a tie goes to the Float: min of (2, 2.0) is 2.0.
    const bool int_wins = Min ? as_float < best_float : as_float > best_float;
    return int_wins ? Value::integer(best_int) : Value::floating(best_float);
}

// A text's length is in bytes, the same unit that str::substring takes its indexes in: "ß" has
// length 2 in UTF-8. A tuple counts its direct items only, so a nested tuple adds one.
R f_len(const Value& v, Steps&) {
    if (const std::string* s = v.as_string()) return Value::integer(static_cast<std::int64_t>(s->size()));
    if (const Value::Tuple* t = v.as_tuple()) return Value::integer(static_cast<std::int64_t>(t->size()));
    return Err{errors::kind_not_accepted(kind_list({K::String, K::Tuple}), v)};
}

R f_typeof(const Value& v, Steps&) { return Value::string(std::string(type_name(v.kind()))); }

// Guards plain_hash, which treats whatever is not a text, Int or Float as a boolean and
// dereferences it: a tuple or empty value must not get that far.
bool is_plain(const Value& v) { return v.kind() != K::Tuple && v.kind() != K::Empty; }

bool tuple_contains(const Value::Tuple& list, const Value& v) {
    return std::any_of(list.begin(), list.end(), [&](const Value& e) { return values_equal(e, v); });
}

// The tuple is (list, wanted). One pass over items the argument has already paid for needs no
// steps. A tuple or empty value as the wanted one is an error, while such items within the list
// are allowed.
R f_contains(const Value& v, Steps&) {
    TRY_ASSIGN(const Value::Tuple* t, tuple_of(v, 2));
    const Value& list = (*t)[0];
    const Value& wanted = (*t)[1];
    if (!list.as_tuple()) return Err{errors::not_a_tuple(list)};
    if (!is_plain(wanted)) {
        return Err{errors::kind_not_accepted(kind_list({K::String, K::Int, K::Float, K::Boolean}), wanted)};
    }
    return Value::boolean(tuple_contains(*list.as_tuple(), wanted));
}

// A plain value's hash, kept equal for values the language calls equal: 0.0 and
// -0.0 hash alike, Int 1 and Float 1.0 need not.
std::uint64_t plain_hash(const Value& v) {
    // splitmix64's finaliser: every bit of the input moves every bit of the hash.
    const auto mix = [](std::uint64_t x) {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    };
    if (const std::string* s = v.as_string()) return mix(std::hash<std::string_view>{}(*s));
    // The added 1 and 2 keep kinds with the same bits apart: Int 0 hashes to 1, Float 0.0 to 2,
    // true to 3 and false to 4.
    if (const std::int64_t* i = v.as_int()) return mix(static_cast<std::uint64_t>(*i)) + 1;
    if (const double* f = v.as_float()) return mix(std::bit_cast<std::uint64_t>(*f == 0 ? 0.0 : *f)) + 2;
    return *v.as_boolean() ? 3 : 4;
}

// Plain values found by hashing, with the language's equality. Hashes can
// collide, by chance or by design: every probe past the first and every text
// compared takes steps, so colliding values cost the evaluation its budget
// rather than time without bound.
class PlainValueSet {
public:
    // `count` is the most values that will ever be added, as the table does not grow. Five values
    // ask for 10 slots and get 16; none still gets 8. The power of two lets `hash & mask` pick a
    // slot, and the free half makes sure that a search meets an empty one.
    explicit PlainValueSet(std::size_t count) : slots_(std::bit_ceil(std::max<std::size_t>(8, count * 2))) {}

    // Whether an equal value is in the set, adding `v` when not and `add` is set;
    // nothing when the steps ran out on the way.
    std::optional<bool> find(const Value& v, bool add, Steps& steps) {
        const std::uint64_t hash = plain_hash(v);
        const std::size_t mask = slots_.size() - 1;
        // Linear probing that wraps round at the end of the table. The loop has no bound of its
        // own: it ends because an empty slot is always left, and because nothing is ever removed,
        // the first empty slot proves that the value is absent.
        for (std::size_t i = hash & mask, probe = 0;; i = (i + 1) & mask, ++probe) {
            Slot& slot = slots_[i];
            if (!slot.value) {
                // The set keeps a pointer and no copy, so `v` must outlive it, as the argument's
                // items do in f_contains_any. The answer is false for a value just added, since it
                // was not there before.
                if (add) slot = {hash, &v};
                return false;
            }
            if (probe > 0 && !steps.take(1)) return std::nullopt;
            // Comparing the whole hash first spares most colliding slots the text comparison,
            // which is the part that costs steps by length.
            if (slot.hash != hash) continue;
            if (const std::string* s = v.as_string(); s && !steps.take(s->size())) return std::nullopt;
            if (values_equal(*slot.value, v)) return true;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const Value* value = nullptr;
    };
    std::vector<Slot> slots_;  // open addressing, at most half full
};

bool is_nan(const Value& v) { return v.as_float() && std::isnan(*v.as_float()); }

// Linear in both tuples: the values wanted go into a hash set that the list is
// looked up in. A NaN equals nothing and a tuple or empty item no plain value.
R f_contains_any(const Value& v, Steps& steps) {
    TRY_ASSIGN(const Value::Tuple* t, tuple_of(v, 2));
    const Value& list = (*t)[0];
    const Value& wanted = (*t)[1];
    if (!list.as_tuple()) return Err{errors::not_a_tuple(list)};
    if (!wanted.as_tuple()) return Err{errors::not_a_tuple(wanted)};
    // All wanted values are checked before any lookup, so a tuple or empty value among them is an
    // error even if the list is empty or another value would match.
    for (const Value& w : *wanted.as_tuple()) {
        if (!is_plain(w)) {
            return Err{errors::kind_not_accepted(kind_list({K::String, K::Int, K::Float, K::Boolean}), w)};
        }
    }
    PlainValueSet set(wanted.as_tuple()->size());
    for (const Value& w : *wanted.as_tuple()) {
        // A NaN could never be found, and NaNs of the same bits share a hash without being equal,
        // so each would fill a slot of its own and lengthen the probing.
        if (is_nan(w)) continue;
        // This tests for the missing answer, not for false: a newly added value gives false and
        // the loop goes on.
        if (!set.find(w, true, steps)) return Err{steps.exhausted()};
    }
    for (const Value& e : *list.as_tuple()) {
        // Unlike a wanted value, a list item of an unsuitable kind is passed over without an
        // error; it must be kept from plain_hash all the same.
        if (!is_plain(e) || is_nan(e)) continue;
        const std::optional<bool> found = set.find(e, false, steps);
        if (!found) return Err{steps.exhausted()};
        if (*found) return Value::boolean(true);
    }
    return Value::boolean(false);
}

// The numbers in a value, each of which str::from writes out in full.
std::uint64_t numbers_in(const Value& v) {
    if (const Value::Tuple* t = v.as_tuple()) {
        std::uint64_t n = 0;
        for (const Value& e : *t) n += numbers_in(e);
        return n;
    }
    return v.is_number() ? 1 : 0;
}

// Writing a number out takes as long as several steps (a Float such as 1e300 has
// 301 digits), and the text made may be far longer than the argument: both are
// paid for, so that whatever uses the text next has paid for its length.
constexpr std::uint64_t NUMBER_FORM_STEPS = 8;

// A text is given back unchanged. Anything else is paid for twice: for the tuple (1, 2), 2 * 8 =
// 16 steps before it is written out, then one for each byte of the text made.
R f_str_from(const Value& v, Steps& steps) {
    if (const std::string* s = v.as_string()) {
        if (!steps.take(s->size())) return Err{steps.exhausted()};
        return Value::string(*s);
    }
    // Taken before display_form runs, so that a tuple of very many numbers is refused before the
    // work and not after it.
    if (!steps.take(numbers_in(v) * NUMBER_FORM_STEPS)) return Err{steps.exhausted()};
    std::string out = display_form(v);
    if (!steps.take(out.size())) return Err{steps.exhausted()};
    return Value::string(std::move(out));
}

R f_str_trim(const Value& v, Steps& steps) {
    const std::string* s = v.as_string();
    if (!s) return Err{errors::not_a_text(v)};
    // The view points into the argument's text, so nothing is copied until the bytes that remain
    // have been paid for.
    const std::string_view trimmed = text::trim(*s);
    if (!steps.take(trimmed.size())) return Err{steps.exhausted()};
    return Value::string(std::string(trimmed));
}

template <bool Upper>
R change_case(const Value& v, Steps& steps) {
    const std::string* s = v.as_string();
    if (!s) return Err{errors::not_a_text(v)};
    // Paid for once made: a text can grow in case ("ß" is "SS").
    std::string out = Upper ? to_upper_case(*s) : to_lower_case(*s);
    if (!steps.take(out.size())) return Err{steps.exhausted()};
    return Value::string(std::move(out));
}

// UTF-8 continuation bytes have the top bits 10. "ß" is C3 9F, and 9F & C0 is 80, so index 1 is no
// boundary while 0 and 2 are. `i` must already lie between 0 and the size, as the byte at `i` is
// read unchecked.
bool is_char_boundary(const std::string& s, std::int64_t i) {
    const auto u = static_cast<std::size_t>(i);
    return u == s.size() || (static_cast<unsigned char>(s[u]) & 0xC0) != 0x80;
}

// Takes (text, start) or (text, start, end), as byte indexes with the end left out: ("clock", 1,
// 3) gives "lo". Without an end the rest of the text is taken, and equal indexes give an empty
// text.
R f_substring(const Value& v, Steps& steps) {
    const Value::Tuple* t = v.as_tuple();
    if (!t) return Err{errors::not_a_tuple(v)};
    if (t->size() < 2 || t->size() > 3) return Err{errors::tuple_length_range(2, 3, v)};
    const std::string* s = (*t)[0].as_string();
    if (!s) return Err{errors::not_a_text((*t)[0])};
    const std::int64_t* start = (*t)[1].as_int();
    if (!start) return Err{errors::not_an_integer((*t)[1])};
    auto end = static_cast<std::int64_t>(s->size());
    if (t->size() == 3) {
        const std::int64_t* e = (*t)[2].as_int();
        if (!e) return Err{errors::not_an_integer((*t)[2])};
        end = *e;
    }
    // This must come before the boundary test, which indexes the text, and it makes `end - *start`
    // at least zero for the unsigned casts below.
    if (*start < 0 || end < 0 || *start > end || end > static_cast<std::int64_t>(s->size())) {
        return Err{errors::index_out_of_range()};
    }
    // A cut inside a character would make the text invalid: refused like any bad index.
    if (!is_char_boundary(*s, *start) || !is_char_boundary(*s, end)) return Err{errors::index_out_of_range()};
    if (!steps.take(static_cast<std::uint64_t>(end - *start))) return Err{steps.exhausted()};
    return Value::string(s->substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(end - *start)));
}

// Keeps the kind of its argument, unlike the functions made by one_number: an Int gives an Int.
R f_abs(const Value& v, Steps&) {
    if (const std::int64_t* i = v.as_int()) {
        // The smallest Int has no positive counterpart and gives itself.
        if (*i == std::numeric_limits<std::int64_t>::min()) return v;
        return Value::integer(*i < 0 ? -*i : *i);
    }
    if (const double* f = v.as_float()) return Value::floating(std::fabs(*f));
    return Err{errors::not_a_number(v)};
}

R f_log(const Value& v, Steps&) {
    // The base comes second: (8, 2) is ln 8 / ln 2, about 3. Both logarithms are rounded, so the
    // quotient can miss a whole number by its last digits.
    return number_pair(v, [](double x, double base) { return std::log(x) / std::log(base); });
}
R f_pow(const Value& v, Steps&) {
    return number_pair(v, [](double x, double y) { return std::pow(x, y); });
}
R f_atan2(const Value& v, Steps&) {
    // The order is (y, x), as in the standard function: (1, 0) gives pi / 2.
    return number_pair(v, [](double y, double x) { return std::atan2(y, x); });
}
R f_hypot(const Value& v, Steps&) {
    return number_pair(v, [](double x, double y) { return std::hypot(x, y); });
}

R f_bitand(const Value& v, Steps&) {
    return integer_pair(v, [](std::int64_t a, std::int64_t b) { return a & b; });
}
R f_bitor(const Value& v, Steps&) {
    return integer_pair(v, [](std::int64_t a, std::int64_t b) { return a | b; });
}
R f_bitxor(const Value& v, Steps&) {
    return integer_pair(v, [](std::int64_t a, std::int64_t b) { return a ^ b; });
}
// Shifting as unsigned lets bits move into and past the sign bit without signed overflow. The mask
// keeps the count within 0 to 63, where a shift is defined: a count of 64 shifts by 0, and -1
// shifts by 63.
R f_shl(const Value& v, Steps&) {
    return integer_pair(v, [](std::int64_t a, std::int64_t n) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (n & 63));
    });
}
R f_shr(const Value& v, Steps&) {
    // The sign is kept, so -8 shifted by 1 is -4. The count is masked as in f_shl.
    return integer_pair(v, [](std::int64_t a, std::int64_t n) { return a >> (n & 63); });
}
// Takes the Int itself and not a tuple: 5 gives -6.
R f_bitnot(const Value& v, Steps&) {
    if (const std::int64_t* i = v.as_int()) return Value::integer(~*i);
    return Err{errors::not_an_integer(v)};
}

// Sorted by name (byte order) for the binary search below.
constexpr std::array<std::pair<std::string_view, BuiltinFunction>, 49> BUILTINS{{
    {"bitand", f_bitand},
    {"bitnot", f_bitnot},
    {"bitor", f_bitor},
    {"bitxor", f_bitxor},
    {"ceil", one_number<f_ceil>},
    {"contains", f_contains},
    {"contains_any", f_contains_any},
    {"floor", one_number<f_floor>},
    {"if", f_if},
    {"len", f_len},
    {"math::abs", f_abs},
    {"math::acos", one_number<f_acos>},
    {"math::acosh", one_number<f_acosh>},
    {"math::asin", one_number<f_asin>},
    {"math::asinh", one_number<f_asinh>},
    {"math::atan", one_number<f_atan>},
    {"math::atan2", f_atan2},
    {"math::atanh", one_number<f_atanh>},
    {"math::cbrt", one_number<f_cbrt>},
    {"math::cos", one_number<f_cos>},
    {"math::cosh", one_number<f_cosh>},
    {"math::exp", one_number<f_exp>},
    {"math::exp2", one_number<f_exp2>},
    {"math::hypot", f_hypot},
    {"math::is_finite", number_test<t_finite>},
    {"math::is_infinite", number_test<t_infinite>},
    {"math::is_nan", number_test<t_nan>},
    {"math::is_normal", number_test<t_normal>},
    {"math::ln", one_number<f_ln>},
    {"math::log", f_log},
    {"math::log10", one_number<f_log10>},
    {"math::log2", one_number<f_log2>},
    {"math::pow", f_pow},
    {"math::sin", one_number<f_sin>},
    {"math::sinh", one_number<f_sinh>},
    {"math::sqrt", one_number<f_sqrt>},
    {"math::tan", one_number<f_tan>},
    {"math::tanh", one_number<f_tanh>},
    {"max", min_max<false>},
    {"min", min_max<true>},
    {"round", one_number<f_round>},
    {"shl", f_shl},
    {"shr", f_shr},
    {"str::from", f_str_from},
    {"str::substring", f_substring},
    {"str::to_lowercase", change_case<false>},
    {"str::to_uppercase", change_case<true>},
    {"str::trim", f_str_trim},
    {"typeof", f_typeof},
}};

// The strict comparison also rejects a name entered twice. An array size larger than the number of
// entries leaves empty names at the end, which break the order too, so the build stops in each of
// these cases.
constexpr bool sorted_by_name() {
    for (std::size_t i = 1; i < BUILTINS.size(); ++i) {
        if (!(BUILTINS[i - 1].first < BUILTINS[i].first)) return false;
    }
    return true;
}
static_assert(sorted_by_name());

}  // namespace

BuiltinFunction find_builtin(std::string_view name) {
    auto it = std::lower_bound(BUILTINS.begin(), BUILTINS.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    // lower_bound gives the first name not below the one sought, which need not be equal: "log"
    // lands on "math::abs" and so is not found. A name past the last entry gives end(), which must
    // be ruled out before it is read.
    if (it != BUILTINS.end() && it->first == name) return it->second;
    return nullptr;
}

}  // namespace morvelant::core::metadata::formula
