/*
 * Assembles a message in the caller's fixed buffer, then writes it out through raw platform calls.
 * Each append goes through put_char, which checks the capacity and keeps the terminator, so a text
 * that is too long is cut, not refused. safe_clear has to run first on a new text, because appends
 * write at n.
 */
#include "diagnostics/safe_text.h"
#include "diagnostics/log.h"
#include "platform/platform.h"

void safe_clear(safe_text* t)
{
    t->n = 0;
    t->buf[0] = 0;
}

static void put_char(safe_text* t, char c)
{
    if (t->n + 1 >= sizeof t->buf) return;
    t->buf[t->n++] = c;
    t->buf[t->n] = 0;
}

void safe_add(safe_text* t, const char* s)
{
    for (; s && *s; s++) put_char(t, *s);
}

void safe_add_int(safe_text* t, long long v, int width)
{
    char digits[24];
    int k = 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest long long,
    // where -v would overflow.
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    do digits[k++] = (char)('0' + u % 10);
    while ((u /= 10) != 0);
    int length = k + (v < 0);
    if (v < 0) put_char(t, '-');
    while (k > 0) put_char(t, digits[--k]);
    for (; length < width; length++) put_char(t, ' ');
}

void safe_add_hex(safe_text* t, unsigned long long v, int digits, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[16];
    int k = 0;
    do {
        out[k++] = set[v & 15];
        v >>= 4;
    } while (v != 0);
    for (; k < digits && k < 16; k++) out[k] = '0';
    while (k > 0) put_char(t, out[--k]);
}

void safe_add_fixed1(safe_text* t, double v)
{
    if (!(v == v) || v > 9e15 || v < -9e15) {
        put_char(t, '?');
        return;
    }
    bool negative = v < 0;
    // Rounds half up on the magnitude: 12.46 gives 124.6 + 0.5, cut to 125, written "12.5". The
    // 9e15 limit keeps the product within long long.
    long long tenths = (long long)((negative ? -v : v) * 10.0 + 0.5);
    if (negative) put_char(t, '-');  // as printf: "-0.0"
    safe_add_int(t, tenths / 10);
    put_char(t, '.');
    put_char(t, (char)('0' + tenths % 10));
}

void safe_log(const safe_text* t)
{
    platform_raw_stderr(t->buf, t->n);
    if (!log_path()[0] || log_is_quiet()) return;
    int fd = platform_raw_append_open(log_path());
    if (fd < 0) return;
    platform_raw_write(fd, t->buf, t->n);
    platform_raw_close(fd);
}
