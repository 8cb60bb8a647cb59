/*
 * Checks reporting server addresses, builds the items of one upload from a snapshot of the stored
 * events, words the reason a run left data undelivered, and paces retries. reportingAddressFault
 * checks the scheme, then the port, and only then asks the agent's URL parser, so the named faults
 * are reported before the parser's plain yes or no. isDueTest and isDueCalibration decide which
 * events still need reporting, and both composeUploadItems and uploadContents go by them.
 * RetryPacer::failed doubles its delay with each failure, up to a cap, and gives nullopt once
 * kMaxRetries is reached.
 */
#include "service/upload/UploadRun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "agent/Ae.h"
#include "agent/http/AeURL.h"

namespace service {

namespace {

// The port's text of an address that starts with a scheme: after the last '@' of the authority
// (the user's information) and its host, which is bracketed when it holds ':' (an IPv6
// address); nullopt when no ':' follows the host.
std::optional<std::string_view> portText(std::string_view address) {
    // Expects an address whose scheme was already checked, as reportingAddressFault does first, so
    // "://" is found.
    const std::string_view rest = address.substr(address.find("://") + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::size_t colon = std::string_view::npos;
    // For a bracketed host the port's ':' must follow ']' directly: "[::1]:8080" gives "8080", and
    // "[::1]" gives nullopt.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':')
            colon = close + 1;
    } else {
        // For an unbracketed host the first ':' starts the port: "host:80" gives "80".
        colon = authority.find(':');
    }
    if (colon == std::string_view::npos)
        return std::nullopt;
    return authority.substr(colon + 1);
}

}  // namespace

ReportingAddressFault reportingAddressFault(const std::string& text) {
    const auto scheme = [&text](std::string_view s) {
        return text.size() > s.size() &&
               std::equal(s.begin(), s.end(), text.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (!scheme("http://") && !scheme("https://"))
        return ReportingAddressFault::NotAnAddress;
    if (const auto port = portText(text)) {
        if (port->empty() ||
            !std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return ReportingAddressFault::PortNotANumber;
        // Leading zeros are skipped, so "00080" is read as 80. An all-zero port is out of range.
        // More than five significant digits are rejected before std::stoul, so stoul never reads
        // an overflowing number.
        const std::size_t digits = port->find_first_not_of('0');
        if (digits == std::string_view::npos || port->size() - digits > 5 ||
            std::stoul(std::string(port->substr(digits))) > 65535)
            return ReportingAddressFault::PortOutOfRange;
    }
    // The agent's own parser has the last word. If no URL object can be made, the address is not
    // accepted.
    AeURL* url = AeURLNew();
    const bool valid = url && AeURLSet(url, text.c_str()) == 1;
    AeURLDestroy(url);
    return valid ? ReportingAddressFault::None : ReportingAddressFault::NotAnAddress;
}

bool isReportingAddress(const std::string& text) {
    return reportingAddressFault(text) == ReportingAddressFault::None;
}

std::int32_t uploadTimestamp(double secondsSince1970) {
    // Truncates toward zero, so 1.9 gives 1. Zero, negative and NaN values give 0, and values at
    // or above the int32 maximum are clamped to it.
    const double whole = std::trunc(secondsSince1970);
    if (!(whole > 0))
        return 0;
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

bool isDueTest(const std::optional<UploadEventSnapshot>& test) {
    // optional<bool> negation: a test is due only while its mark is unset, so a stored false
    // counts as reported. It also needs a date and a calibrated score, which becomes the item's
    // value.
    return test && !test->uploaded && test->date && test->calibratedScore;
}

bool isDueCalibration(const std::optional<UploadEventSnapshot>& calibration) {
    // Unlike a test, a calibration needs no score.
    return calibration && !calibration->uploaded && calibration->date;
}

UploadContents uploadContents(const UploadSnapshot& snapshot) {
    UploadContents contents;
    // An event missing from the snapshot leaves its field at its default. An event present but not
    // due, for example one without a date, counts as Reported.
    if (snapshot.test)
        contents.test = isDueTest(snapshot.test) ? UploadDue::Due : UploadDue::Reported;
    if (snapshot.calibration) {
        contents.calibration =
            isDueCalibration(snapshot.calibration) ? UploadDue::Due : UploadDue::Reported;
    }
    return contents;
}

std::string undeliveredReason(bool allPosted, std::optional<std::int32_t> webError,
                              std::optional<int> httpStatus) {
    // Order of precedence: a transport error first, then an HTTP status, then failed queueing, and
    // otherwise the server's missing confirmation.
    if (webError) {
        switch (*webError) {
            case AeENetConnRefused:
                return "the server refused the connection";
            case AeENetTimeout:
                return "the server did not answer in time";
            case AeENetUnknownHost:
                return "the server's name could not be found";
            case AeENetNetUnreach:
            case AeENetHostUnreach:
                return "the server cannot be reached from this network";
            case AeENetConnLost:
            case AeENetConnReset:
            case AeENetConnAborted:
            case AeENetNotConn:
                return "the connection to the server was broken off";
            case AeEWebBadResponse:
                return "the server's answer could not be read";
            case AeEWebAuthFailed:
                return "the server refused the login";
            case AeEWebAuthUnsupported:
                return "the server asks for a kind of login that is not supported";
            case AeESSLCertIssuerUnknown:
            case AeESSLCertInvalid:
            case AeESSLCertVerifyFailed:
                return "the server's certificate could not be verified";
            case AeESSLGeneral:
            case AeESSLWeakerCipher:
            case AeESSLHandshakeFailed:
                return "no secure connection (TLS) to the server could be made";
            default: {
                const char* text = AeErrorText(static_cast<std::uint32_t>(*webError));
                return std::string("the connection to the server failed (") +
                       (text ? text : "unknown error") + ")";
            }
        }
    }
    if (httpStatus)
        return "the server answered with the HTTP error " + std::to_string(*httpStatus);
    if (!allPosted)
        return "the reporting agent could not queue every item";
    return "the server did not confirm that it received the items";
}

std::vector<UploadItem> composeUploadItems(const UploadSnapshot& snapshot,
                                           const std::string& deviceName, double runTimeSince1970) {
    std::vector<UploadItem> items;
    // The returned pointer is used at once, before the next emplace_back can reallocate the
    // vector.
    const auto add = [&items](const char* name, std::int32_t type, std::int32_t timestamp) {
        UploadItem& item = items.emplace_back();
        item.name = name;
        item.type = type;
        item.timestamp = timestamp;
        return &item;
    };
    if (isDueTest(snapshot.test)) {
        add("score", 0, uploadTimestamp(snapshot.test->date->timeIntervalSince1970()))->analog =
            static_cast<double>(*snapshot.test->calibratedScore);
    }
    if (isDueCalibration(snapshot.calibration)) {
        add("calibration", 1, uploadTimestamp(snapshot.calibration->date->timeIntervalSince1970()))
            ->digital = 1;
    }
    // Name and depId carry the run's time and are always added, so even a run with nothing due
    // sends two items.
    const std::int32_t now = uploadTimestamp(runTimeSince1970);
    add("name", 2, now)->text = deviceName;
    add("depId", 2, now)->text = kReportingDepId;
    return items;
}

std::optional<double> RetryPacer::failed() {
    if (failures_ >= kMaxRetries)
        return std::nullopt;
    // failures_ counts up from 0, so successive calls give kFirstDelay, then twice it, then four
    // times it, and so on, each capped at kLongestDelay.
    const double delay = kFirstDelay * std::ldexp(1.0, failures_);
    ++failures_;
    return delay < kLongestDelay ? delay : kLongestDelay;
}

}  // namespace service
