// Compiled against the m_pd.h of a Pd with multichannel signals (0.54 and
// later), with that Pd's float size: the plug-ins' own declarations of
// Pd's multichannel API (pd/multichannel_api.h), which they use where the
// header at hand lacks it, must be Pd's to the byte.
#include <m_pd.h>

#include <cstddef>
#include <type_traits>

#include "multichannel_api.h"

#ifndef CLASS_MULTICHANNEL
#error "this m_pd.h declares no multichannel signals: not a header of Pd 0.54 or later"
#endif

using Mirror = pd_multichannel::Signal;

static_assert(pd_multichannel::kClassFlag == CLASS_MULTICHANNEL, "the class flag");
static_assert(std::is_same<decltype(&signal_setmultiout), pd_multichannel::SetMultiOut>::value,
              "signal_setmultiout's type");
static_assert(offsetof(t_signal, s_length) == offsetof(Mirror, s_length), "where s_length lies");
static_assert(offsetof(t_signal, s_n) == offsetof(Mirror, s_length), "s_n is s_length");
static_assert(offsetof(t_signal, s_vec) == offsetof(Mirror, s_vec), "where s_vec lies");
static_assert(offsetof(t_signal, s_sr) == offsetof(Mirror, s_sr), "where s_sr lies");
static_assert(offsetof(t_signal, s_nchans) == offsetof(Mirror, s_nchans), "where s_nchans lies");
static_assert(std::is_same<decltype(t_signal::s_vec), decltype(Mirror::s_vec)>::value, "s_vec's type");
static_assert(std::is_same<decltype(t_signal::s_sr), decltype(Mirror::s_sr)>::value, "s_sr's type");
static_assert(std::is_same<decltype(t_signal::s_nchans), decltype(Mirror::s_nchans)>::value, "s_nchans's type");
static_assert(sizeof(t_sample) * 8 == PD_FLOATSIZE, "the float size asked for");
