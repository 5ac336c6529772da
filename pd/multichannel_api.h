// Pd's multichannel signals, which Pd has had since 0.54: one signal
// connection carries several channels, one after another in its vector.
//
// The plug-ins build against the m_pd.h of Pd 0.53 as well, which knows
// nothing of them, and must still load into that Pd. So the few
// declarations they use are mirrored here, as Pd 0.54 and later declare
// them in their public header, and Pd's function is never linked: the
// plug-in looks it up in the running Pd when it is loaded
// (`findSetMultiOut`), and is a multichannel object only where it finds
// it. Where the m_pd.h in use declares these itself, its own declarations
// are the ones used. tests/pd_api checks the mirror against the header of
// each newer Pd the tests run in, with 32- and 64-bit floats.
#pragma once

#include <m_pd.h>

namespace pd_multichannel {

// The class flag of an object that takes multichannel inputs and sets its
// outputs' channel counts itself (CLASS_MULTICHANNEL).
constexpr int kClassFlag = 0x10;

// The leading fields of t_signal from Pd 0.54 on. Pd's own types, so that
// the offsets follow its float size: s_nchans lies 4 bytes further on with
// 64-bit floats. `s_length` is the samples per channel (also named s_n);
// the vector holds s_nchans channels of s_length samples each.
struct Signal {
    int s_length;
    t_sample* s_vec;
    t_float s_sr;
    int s_nchans;
};

// signal_setmultiout: gives the output signal `*sig` `nchans` channels,
// replacing the signal record that *sig points to.
using SetMultiOut = void (*)(t_signal** sig, int nchans);

}  // namespace pd_multichannel

#ifdef CLASS_MULTICHANNEL  // Pd 0.54's m_pd.h or later
constexpr int kMultichannelClass = CLASS_MULTICHANNEL;
inline int signalChannels(const t_signal* s) { return s->s_nchans; }
#else
constexpr int kMultichannelClass = pd_multichannel::kClassFlag;
inline int signalChannels(const t_signal* s) {
    return reinterpret_cast<const pd_multichannel::Signal*>(s)->s_nchans;
}
#endif

// The running Pd's signal_setmultiout, looked up where Pd's own functions
// live; null in a Pd without multichannel signals.
pd_multichannel::SetMultiOut findSetMultiOut();
