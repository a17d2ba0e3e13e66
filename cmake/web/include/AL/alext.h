/* <AL/alext.h> for the web build: emscripten's OpenAL has no such header. The audio module asks
   the device at run time for each extension it uses (loopback, HRTF) and goes on without one it
   lacks; these are the extensions' published names and values, so that it compiles. */
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#ifndef ALC_APIENTRY
#define ALC_APIENTRY
#endif
#ifndef ALC_SOFT_loopback
#define ALC_SOFT_loopback 1
#define ALC_FORMAT_CHANNELS_SOFT 0x1990
#define ALC_FORMAT_TYPE_SOFT 0x1991
#define ALC_SHORT_SOFT 0x1402
#define ALC_FLOAT_SOFT 0x1406
#define ALC_STEREO_SOFT 0x1501
typedef ALCdevice*(ALC_APIENTRY* LPALCLOOPBACKOPENDEVICESOFT)(const ALCchar*);
typedef void(ALC_APIENTRY* LPALCRENDERSAMPLESSOFT)(ALCdevice*, ALCvoid*, ALCsizei);
#endif
#ifndef ALC_SOFT_HRTF
#define ALC_SOFT_HRTF 1
#define ALC_HRTF_SOFT 0x1992
#endif
#ifndef ALC_SOFT_output_limiter
#define ALC_SOFT_output_limiter 1
#define ALC_OUTPUT_LIMITER_SOFT 0x199A
#endif
