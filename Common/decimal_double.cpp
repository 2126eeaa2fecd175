/*
 * Keeps money amounts at whole tenths by sending each constructed or computed value through Cut,
 * which truncates toward zero after a tiny nudge. The converting constructor logs a noticeable
 * loss, while arithmetic goes through Silent or ResetAccuracy and cuts quietly. Comparisons allow
 * the same EPSILON, far below a tenth, so binary rounding noise does not separate equal amounts.
 */
#include "decimal_double.h"

#include <glog/logging.h>

#include <cmath>
#include <iomanip>
#include <sstream>

// ACCURACY is 10 to the power DECIMAL_PLACES, but nothing derives one from the other: change both
// together, along with the limit in str.
const int64_t decimal_double::DECIMAL_PLACES = 1;
const int64_t decimal_double::ACCURACY = 10;
const double decimal_double::EPSILON = 1e-6;

namespace {

// Scaled amounts at or beyond this size do not fit in an int64_t; doubles that
// large are whole numbers anyway, so they need no cut.
const double kMaxScaled = 9.0e18;

}  // namespace

double decimal_double::Cut(double num) {
    // Nudge away from zero so that a tenth stored a little too small (0.3 as
    // 0.29999999999999998) survives the truncation.
    double nudged = num < -EPSILON ? num - EPSILON : num + EPSILON;
    // 0.3 becomes about 3.00001, then 3, then 0.3; 2.57 ends as 2.5 and -2.57 as -2.5.
    double scaled = nudged * static_cast<double>(ACCURACY);
    // Written as a negated "less than" so that NaN, which fails every comparison, also returns
    // here before the integer conversion.
    if (!(std::fabs(scaled) < kMaxScaled)) return num;  // huge, infinite or NaN
    // int64 zero converts to +0.0, so the cut never yields a negative zero.
    return static_cast<double>(static_cast<int64_t>(scaled)) / static_cast<double>(ACCURACY);
}

decimal_double decimal_double::Silent(double num) {
    decimal_double d;
    d.number_ = num;
    d.ResetAccuracy();
    return d;
}

decimal_double::decimal_double(double num) : number_(Cut(num)) {
    double diff = std::fabs(num - number_);
    // For infinity or NaN the difference is NaN, so nothing is logged.
    if (diff > EPSILON) {
        LOG(ERROR) << "(ERROR) decimal_double|accuracy loss,diff:" << diff << " orig_num:" << num
                   << " adjust_num:" << number_;
    }
}

void decimal_double::ResetAccuracy() { number_ = Cut(number_); }

std::string decimal_double::str(int bit) const {
    if (bit < 0) bit = 0;
    if (bit > 1) bit = 1;
    std::ostringstream os;
    // This rounds where Cut truncates: 2.7 with bit 0 prints "3".
    os << std::fixed << std::setprecision(bit) << number_;
    return os.str();
}

decimal_double decimal_double::operator+(const decimal_double& other) const {
    return Silent(number_ + other.number_);
}

decimal_double decimal_double::operator-(const decimal_double& other) const {
    return Silent(number_ - other.number_);
}

decimal_double decimal_double::operator*(const decimal_double& other) const {
    // The raw product is cut once: 0.5 * 0.5 is 0.25 and becomes 0.2.
    return Silent(number_ * other.number_);
}

decimal_double decimal_double::operator/(const decimal_double& other) const {
    // A zero divisor gives infinity or NaN, which Cut passes through unchanged.
    return Silent(number_ / other.number_);
}

decimal_double decimal_double::operator-() const { return Silent(-number_); }

decimal_double& decimal_double::operator+=(const decimal_double& other) {
    number_ += other.number_;
    // Cutting after each step keeps rounding errors from building up over a long sum.
    ResetAccuracy();
    return *this;
}

decimal_double& decimal_double::operator-=(const decimal_double& other) {
    number_ -= other.number_;
    ResetAccuracy();
    return *this;
}

decimal_double& decimal_double::operator*=(const decimal_double& other) {
    number_ *= other.number_;
    ResetAccuracy();
    return *this;
}

bool decimal_double::operator<(const decimal_double& other) const {
    return number_ - other.number_ < -EPSILON;
}

bool decimal_double::operator<=(const decimal_double& other) const {
    return number_ - other.number_ < EPSILON;
}

bool decimal_double::operator>(const decimal_double& other) const {
    return number_ - other.number_ > EPSILON;
}

bool decimal_double::operator>=(const decimal_double& other) const {
    return number_ - other.number_ > -EPSILON;
}

bool decimal_double::operator==(const decimal_double& other) const {
    return std::fabs(number_ - other.number_) < EPSILON;
}

bool decimal_double::operator!=(const decimal_double& other) const {
    return std::fabs(number_ - other.number_) > EPSILON;
}

// str formats in its own stream, so precision set on os does not alter the digits.
std::ostream& operator<<(std::ostream& os, const decimal_double& value) { return os << value.str(1); }
