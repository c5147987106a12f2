// The web view runtime check and its prompt. Main thread.
#pragma once

#include <string>

namespace shell {

// Whether one registration place counts as installed ("pv" not empty and not
// "0.0.0.0", or else "name" not empty). Pure.
bool RuntimePlaceCounts(const std::string& pv, const std::string& name);
// True when one of the three registry places counts as installed.
bool RuntimeRegistered();
// Shows the runtime prompt when no registry place counts and the platform knows no
// usable web engine.
void CheckWebViewRuntime();
// The prompt with the logo and the download links; a link opens the address and asks
// to quit (status 0); returns when it is closed or a quit was asked for; the check
// box stores "CheckingWebView2". Below them one sentence says what is missing and
// what the link does, and `reason`, when given, why the web view could not start.
void ShowRuntimePrompt(const std::string& reason = "");
// After the web view could not be made (its box was shown): the developer log gets
// the engine's reason, and the prompt shows it with the download link, whatever the
// stored "CheckingWebView2" says. Returns when the prompt is closed.
void HelpAfterWebViewFailure();

}  // namespace shell
