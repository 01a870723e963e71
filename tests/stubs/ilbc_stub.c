/* A stand-in library with the iLBC entry points, for the codec's framing tests only (never
   shipped). Encoding writes the frame mode, a frame counter and the first and last input
   samples; decoding writes bytes[0] + 0.5 for a normal frame and -2.5 for a lost one, so
   the caller's rounding (ties to even) shows. */
#include <string.h>

typedef struct
{
    int mode;
    int count;
} stub_state;

short initEncode(void *state, int mode)
{
    stub_state *s = (stub_state *)state;
    s->mode = mode;
    s->count = 0;
    return 240;
}

void iLBC_encode(unsigned char *bytes, float *block, void *state)
{
    stub_state *s = (stub_state *)state;
    memset(bytes, 0, 50);
    bytes[0] = (unsigned char)s->mode;
    bytes[1] = (unsigned char)++s->count;
    bytes[2] = (unsigned char)((int)block[0] & 0xFF);
    bytes[49] = (unsigned char)((int)block[239] & 0xFF);
}

short initDecode(void *state, int mode, int enhancer)
{
    stub_state *s = (stub_state *)state;
    s->mode = mode * 10 + enhancer;
    s->count = 0;
    return 240;
}

void iLBC_decode(float *block, unsigned char *bytes, void *state, int mode)
{
    stub_state *s = (stub_state *)state;
    for (int i = 0; i < 240; ++i)
        block[i] = mode ? (float)bytes[0] + 0.5f : -2.5f;
    block[239] = (float)s->mode;
}
