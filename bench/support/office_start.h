// The office suite started headless for a benchmark's peer figures, with a profile in the working folder.
#pragma once

#include <string>
#include <string_view>

namespace bench {

// Python that starts the suite on a pipe of its own and leaves `here`, `office`, `desktop` and
// `prop(name, value)` defined; the benchmark's own lines follow it.
inline std::string OfficeStartScript(std::string_view pipe) {
  std::string script = R"(import os, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue
here = os.getcwd()
office = subprocess.Popen(['soffice', '--headless', '--invisible', '--norestore',
                           '-env:UserInstallation=file://' + here + '/profile',
                           '--accept=pipe,name=@PIPE@;urp;'], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
for _ in range(240):
    try:
        ctx = resolver.resolve('uno:pipe,name=@PIPE@;urp;StarOffice.ComponentContext')
        break
    except Exception:
        time.sleep(0.5)
desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p
)";
  for (auto at = script.find("@PIPE@"); at != std::string::npos; at = script.find("@PIPE@", at))
    script.replace(at, 6, pipe);
  return script;
}

// Python that closes the suite started by OfficeStartScript and waits for it to leave, so that the
// next run finds its profile free; a benchmark's script ends with it.
inline const char* OfficeStopScript() {
  return R"(try:
    desktop.terminate()
except Exception:
    pass
office.wait(timeout=60)
)";
}

}  // namespace bench
