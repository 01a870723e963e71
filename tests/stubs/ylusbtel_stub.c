/* A stand-in for the USB handset vendor's library (never shipped): one request entry that
 * plays a handset (version, device names, channel, melody, volume, display texts), and test
 * controls that fire its callback and read back the requests it was sent. */
#include <stdint.h>
#include <string.h>

typedef void (*TCallback)(int32_t, intptr_t, intptr_t);

enum { kMaxRequests = 512, kTextMax = 64 };

static TCallback g_callback;
static intptr_t g_user;
static uint32_t g_version = 1312;
static int16_t g_channel = 1;
static uint8_t g_melody = 3;
static uint32_t g_volume = 50;
static int g_open_fails;
static uint32_t g_fail_code = 0xFFFFFFFFu;
static uint32_t g_codes[kMaxRequests];
static intptr_t g_params[kMaxRequests];
static int g_count;
static uint16_t g_text[kTextMax + 1];
static uint16_t g_keybuf[kTextMax * 2 + 1];

/* Writes at most max characters; a longer name comes without its closing NUL. */
static void put_name(intptr_t buffer, intptr_t max, const char *name)
{
    uint16_t *out = (uint16_t *)buffer;
    int i = 0;
    for (; name[i] && i < max; ++i)
        out[i] = (uint16_t)name[i];
    if (i < max)
        out[i] = 0;
}

int32_t YL_DeviceIoControl(uint32_t code, intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4, intptr_t bytes)
{
    (void)p4;
    (void)bytes;
    if (g_count < kMaxRequests) {
        g_codes[g_count] = code;
        g_params[g_count] = p1;
        ++g_count;
    }
    if (code == g_fail_code)
        return 0;
    switch (code) {
    case 0:
        if (g_open_fails)
            return 0;
        g_callback = (TCallback)p1;
        g_user = p2;
        return 1;
    case 65535: g_callback = 0; return 1;
    case 8193: *(uint32_t *)p1 = g_version; return 1;
    case 8196: put_name(p1, p2, "Stub handset microphone, long name over 32"); return 1;
    case 8195: put_name(p1, p2, "Stub handset speaker"); return 1;
    case 8217:
    case 8223: *(int16_t *)p1 = g_channel; return 1;
    case 4117: *(int16_t *)p3 = g_channel; return 1;
    case 4105: *(uint8_t *)p3 = g_melody; return 1;
    case 8201: g_melody = (uint8_t)p2; return 1;
    case 8197: *(uint32_t *)p1 = g_volume; return 1;
    case 8199: g_volume = (uint32_t)p1; return 1;
    case 4099:
    case 4100:
    case 4101:
    case 4102:
    case 4103:
    case 8232: {
        int n = (int)p2;
        if (n > kTextMax)
            n = kTextMax;
        if (n > 0 && p1)
            memcpy(g_text, (const void *)p1, (size_t)n * 2);
        g_text[n > 0 ? n : 0] = 0;
        return 1;
    }
    default: return 1;
    }
}

void YLStub_Reset(uint32_t version, int16_t channel, int open_fails)
{
    g_version = version;
    g_channel = channel;
    g_open_fails = open_fails;
    g_fail_code = 0xFFFFFFFFu;
    g_melody = 3;
    g_volume = 50;
    g_count = 0;
    g_text[0] = 0;
}

void YLStub_Fail(uint32_t code) { g_fail_code = code; }

void YLStub_Fire(int32_t msg, intptr_t value)
{
    if (g_callback)
        g_callback(msg, value, g_user);
}

/* Message 10 with the stub's own buffer, which is overwritten right after the call. */
void YLStub_FireKeyBuf(const uint16_t *text, int length)
{
    if (length > kTextMax * 2)
        length = kTextMax * 2;
    memcpy(g_keybuf, text, (size_t)length * 2);
    g_keybuf[length] = 0;
    YLStub_Fire(10, (intptr_t)g_keybuf);
    memset(g_keybuf, 'x', sizeof g_keybuf - 2);
}

int YLStub_Count(void) { return g_count; }

uint32_t YLStub_Code(int i) { return i >= 0 && i < g_count ? g_codes[i] : 0; }

intptr_t YLStub_Param(int i) { return i >= 0 && i < g_count ? g_params[i] : 0; }

const uint16_t *YLStub_Text(void) { return g_text; }

uint32_t YLStub_Volume(void) { return g_volume; }

uint8_t YLStub_Melody(void) { return g_melody; }
