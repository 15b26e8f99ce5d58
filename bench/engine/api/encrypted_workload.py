#!/usr/bin/python3
# The workload of openpyxl_write_bench.py saved by openpyxl to <dir>/plain.xlsx, then encrypted by
# officecrypto-tool with the password "bench" to <dir>/encrypted.xlsx and decrypted again. Prints the
# plain size and officecrypto-tool's seconds each way (-1 when node or the package is missing).
import os, subprocess, sys, time
import openpyxl

ROWS, COLS, TEXTS = 100000, 10, 5000

def text(i):
    return "text number " + chr(ord('A') + i % 26) + chr(ord('a') + i // 26 % 26) + chr(ord('0') + i // 676)

folder = sys.argv[1]
plain = os.path.join(folder, "plain.xlsx")
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for r in range(ROWS):
    ws.append([r * 10.0 + c + 0.5 if c < 5 else text((r * 5 + c) % TEXTS) for c in range(COLS)])
wb.save(plain)
script = os.path.join(folder, "oc.js")
open(script, "w").write("""
const oc = require('officecrypto-tool'); const fs = require('fs');
const [mode, src, dst] = process.argv.slice(2);
(async () => {
  const input = fs.readFileSync(src);
  const start = process.hrtime.bigint();
  const out = mode === 'encrypt' ? await oc.encrypt(input, {password: 'bench'}) : await oc.decrypt(input, {password: 'bench'});
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  fs.writeFileSync(dst, out); console.log(seconds.toFixed(3));
})();
""")
try:
    root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True).stdout.strip()
    env = dict(os.environ, NODE_PATH=root)
    run = lambda *a: float(subprocess.run(["node", script, *a], capture_output=True, text=True, env=env, check=True).stdout)
    enc = run("encrypt", plain, os.path.join(folder, "encrypted.xlsx"))
    dec = run("decrypt", os.path.join(folder, "encrypted.xlsx"), os.path.join(folder, "decrypted.xlsx"))
except Exception:
    enc = dec = -1
print(f"{os.path.getsize(plain)} {enc:.3f} {dec:.3f}")
