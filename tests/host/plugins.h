// The setup entries of the six plug-ins, for programs that link the
// effects in directly rather than loading the plug-in files.
#pragma once

extern "C" {
void gl_repeat_tilde_setup(void);
void gl_switch_tilde_setup(void);
void gl_brake_tilde_setup(void);
void gl_rewind_tilde_setup(void);
void gl_chop_tilde_setup(void);
void gl_crush_tilde_setup(void);
}
