#!/usr/bin/python3
# A workbook of 10,000 notes and 500 distinct PNG pictures written by openpyxl as <dir>/notes_pictures.xlsx,
# then converted by LibreOffice to <dir>/notes_pictures.xls, whose sheet drawing holds the notes' boxes and
# the pictures and whose drawing group holds the picture store. Prints the .xls size.
import io, os, subprocess, sys

from openpyxl import Workbook
from openpyxl.comments import Comment
from openpyxl.drawing.image import Image
from PIL import Image as PilImage

NOTES, PICTURES = 10000, 500
folder = sys.argv[1]
wb = Workbook()
ws = wb.active
for i in range(NOTES):
    cell = ws.cell(row=i + 1, column=1, value=i)
    cell.comment = Comment("Note number %d" % i, "bench")
for i in range(PICTURES):
    picture = PilImage.new("RGB", (48, 32), ((i * 37) % 256, (i * 91) % 256, (i * 13) % 256))
    for x in range(0, 48, 4):
        picture.putpixel((x, i % 32), (i % 256, 255 - i % 256, 128))
    data = io.BytesIO()
    picture.save(data, "PNG")
    data.seek(0)
    image = Image(data)
    ws.add_image(image, "C%d" % (i * 20 + 1))
xlsx = os.path.join(folder, "notes_pictures.xlsx")
wb.save(xlsx)
subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", folder, xlsx], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(os.path.getsize(os.path.join(folder, "notes_pictures.xls")))
