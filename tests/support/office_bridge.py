# LibreOffice started headless on a pipe of its own and reached through its python bridge (python3-uno):
# the one start that every test script asking LibreOffice shares. A start costs seconds of CPU, so a
# script starts it once and sends all its documents through it.
#
#   office = Office(profile_folder, 'name')   # starts the process; nothing runs without soffice or uno
#   desktop = office.desktop()                # waits for the bridge; None where it did not come up
#   office.close()                            # ends it (also as a `with` block)
import os
import shutil
import subprocess
import time


def prop(name, value):
    from com.sun.star.beans import PropertyValue
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def url(path):
    import uno
    return uno.systemPathToFileUrl(os.path.abspath(path))


class Office:
    def __init__(self, profile, name):
        self.process = None
        self.pipe = '%s_%d' % (name, os.getpid())
        self._desktop = None
        self._asked = False
        if shutil.which('soffice') is None:
            return
        try:
            import uno  # noqa: F401
        except ImportError:
            return
        try:
            self.process = subprocess.Popen(
                ['soffice', '--headless', '--invisible', '--norestore', '--nologo', '--nodefault',
                 '-env:UserInstallation=' + url(profile), '--accept=pipe,name=%s;urp;' % self.pipe],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            pass

    def desktop(self, seconds=120):
        """The suite's desktop once its bridge answers; None where the suite is missing or ended early."""
        if self._asked or self.process is None:
            return self._desktop
        self._asked = True
        import uno
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                remote = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe)
                self._desktop = remote.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop',
                                                                                remote)
                break
            except Exception:
                if self.process.poll() is not None:
                    break
                time.sleep(0.2)
        return self._desktop

    def close(self):
        if self._desktop is not None:
            try:
                self._desktop.terminate()
            except Exception:
                pass
        if self.process is None:
            return
        if self._desktop is None:
            self.process.kill()
        try:
            self.process.wait(timeout=60)
        except Exception:
            self.process.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
