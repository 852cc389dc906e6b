// Name look-up, address checks, the time of day and the DHCP lease clock.
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "qd/hw.h"
#include "qdutils.h"
#include "svc.h"

namespace {

// nslookup deletes this file before every lookup and writes "Success" to it only after an answer
// is stored, so its presence means the last lookup succeeded.
constexpr const char *kResultFile = "/tmp/nslookup.result";
constexpr const char *kDateFile = "/tmp/date_tmp";

// A calendar time as `date` printed it.
struct Stamp {
    int sec, min, hr, month, day, year;
};

bool leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int month, long year)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, because it indexes kDays directly.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

bool plausible(const Stamp &t)
{
    // sec may be 60 to allow a leap second. The month range is tested before month_days is called,
    // so `&&` short-circuits ahead of an out-of-range index.
    return t.sec >= 0 && t.sec <= 60 && t.min >= 0 && t.min < 60 && t.hr >= 0 && t.hr < 24 && t.month >= 1 &&
           t.month <= 12 && t.day >= 1 && t.year >= 1 && t.day <= month_days(t.month, t.year);
}

std::string stamp_text(long year, int month, int day, int hr, int min, int sec)
{
    return qd::format("%ld/%.2d/%.2d/ %.2d:%.2d:%.2d", year, month, day, hr, min, sec);
}

// `t` plus `seconds`, carried through minutes, hours, days and months.
std::string stamp_after(const Stamp &t, unsigned long long seconds)
{
    // The time of day in seconds plus the lease. For example, 23:59:30 plus 90 s gives a total of
    // 86460, which yields sec 0, min 1, hr 0 and one carried day.
    unsigned long long total = static_cast<unsigned long long>(t.sec) + 60ull * t.min + 3600ull * t.hr + seconds;
    int sec = static_cast<int>(total % 60);
    total /= 60;
    int min = static_cast<int>(total % 60);
    total /= 60;
    int hr = static_cast<int>(total % 24);
    unsigned long long days = total / 24;
    long year = t.year;
    int month = t.month, day = t.day;
    while (days > 0) {
        // `left` is the number of days remaining in the month after `day`. With day 30 of a 31-day
        // month and 3 days to add, `left` is 1, so 2 days move to day 1 of the next month, and 1
        // more lands on day 2.
        unsigned long long left = static_cast<unsigned long long>(month_days(month, year) - day);
        if (days <= left) {
            day += static_cast<int>(days);
            break;
        }
        days -= left + 1;
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return stamp_text(year, month, day, hr, min, sec);
}

bool write_result()
{
    // The "e" mode is the glibc close-on-exec flag. A failure to open or to close makes the result
    // false.
    FILE *f = fopen(kResultFile, "we");
    if (!f)
        return false;
    fputs("Success", f);
    return fclose(f) == 0;
}

}  // namespace

extern "C" {

int check_ip(const char *text)
{
    // Fifteen characters is the longest dotted quad, so longer text is rejected before parsing.
    if (!text || strlen(text) > 15)
        return -1;
    int parts = 0, last = -1;
    const char *p = text;
    for (;;) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return -1;
        // A part may be "0" on its own, but a multi-digit part may not start with 0.
        if (*p == '0' && isdigit(static_cast<unsigned char>(p[1])))
            return -1;  // a leading zero
        int v = 0;
        while (isdigit(static_cast<unsigned char>(*p)))
            v = v * 10 + (*p++ - '0');
        if (v > 255)
            return -1;
        last = v;
        ++parts;
        if (*p == '\0')
            break;
        // A separator other than '.' is rejected, and so is text after the fourth part. A trailing
        // dot fails on the next pass because '\0' is not a digit.
        if (*p++ != '.' || parts == 4)
            return -1;
    }
    // Only the last part is range-limited: 0 or 255 there is refused.
    return parts == 4 && last >= 1 && last <= 254 ? 0 : -1;
}

int nslookup(const char *name)
{
    unlink(kResultFile);
    if (!name || !*name || strlen(name) > 253)
        return -1;
    std::string answer;
    // Text made only of digits and dots gets a reverse lookup. NI_NAMEREQD makes an address with
    // no name fail instead of echoing the address back.
    if (strspn(name, "0123456789.") == strlen(name)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        if (inet_pton(AF_INET, name, &sa.sin_addr) != 1)
            return -1;
        char host[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
            return -1;
        answer = host;
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *res = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
            return -1;
        char text[INET_ADDRSTRLEN];
        // Only the first IPv4 result is used.
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, text, sizeof text);
        freeaddrinfo(res);
        answer = text;
    }
    qd::cfg::set("DNSResponse", answer);
    return write_result() ? 0 : -1;
}

double sntp_tvtots(const struct timeval *tv)
{
    if (!tv)
        return -1;
    return static_cast<double>(tv->tv_sec) + static_cast<double>(tv->tv_usec) / 1e6;
}

double sntp_now(void)
{
    timeval now = qd::hw::clock_now();
    return sntp_tvtots(&now);
}

int record_dhcp_lease_time(unsigned int seconds)
{
    double start = sntp_now();
    // Both values are seconds since the epoch, stored with six decimals.
    qd::cfg::set("DHCPLeaseStartTime", qd::format("%lf", start));
    qd::cfg::set("DHCPLeaseEndTime", qd::format("%lf", start + seconds));

    // `%%` becomes `%`, so date receives its own format codes.
    qd::runf("date '+_sec=%%S;_min=%%M;_hr=%%H;_month=%%m;_day=%%d;_year=%%Y' > %s", kDateFile);
    Stamp t{};
    bool got = false;
    if (FILE *f = fopen(kDateFile, "re")) {
        got = fscanf(f, "_sec=%d;_min=%d;_hr=%d;_month=%d;_day=%d;_year=%d", &t.sec, &t.min, &t.hr, &t.month, &t.day,
                     &t.year) == 6;
        fclose(f);
        unlink(kDateFile);
    }
    // On this path the numeric start and end times stay stored, but the readable stamps are not
    // written.
    if (!got || !plausible(t)) {
        printf("ERROR=>Fail to Save the start/end time of the DHCP lease to nvram\n");
        return -1;
    }
    qd::cfg::set("WanCurrentDHCPLeaseStart", stamp_text(t.year, t.month, t.day, t.hr, t.min, t.sec));
    qd::cfg::set("WanCurrentDHCPLeaseEnd", stamp_after(t, seconds));
    return 0;
}

int mac_covert(char *mac)
{
    if (!mac)
        return -1;
    std::string out;
    int groups = 0;
    const char *p = mac;
    for (;;) {
        size_t n = 0;
        // Scanning stops at three characters, so a three-digit group fails the next test.
        while (n < 3 && isxdigit(static_cast<unsigned char>(p[n])))
            ++n;
        if (n < 1 || n > 2)
            return -1;
        out.append(p, n);
        p += n;
        ++groups;
        if (*p == '\0')
            break;
        if (*p++ != ':' || groups == 6)
            return -1;
    }
    if (groups != 6)
        return -1;
    // Only the colons are dropped and letter case is kept, so the result is never longer than the
    // input and fits in place.
    memcpy(mac, out.c_str(), out.size() + 1);
    return 0;
}

}  // extern "C"
