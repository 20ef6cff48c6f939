#!/usr/bin/env python3
"""Checks the resources compiled into fissora.exe: the icon group and its
images, the version information and the manifest, read from the file's
resource directory the way Windows reads them.

    check_resources.py fissora.exe VERSION PRODUCT MAKER
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(pe):
    """{type id: [data bytes, ...]} from the PE file's resource directory."""
    pe_at = struct.unpack_from("<I", pe, 0x3C)[0]
    assert pe[pe_at:pe_at + 4] == b"PE\0\0", "not a PE file"
    sections, opt_size = struct.unpack_from("<H12xH", pe, pe_at + 6)
    opt = pe_at + 24
    assert struct.unpack_from("<H", pe, opt)[0] == 0x20B, "not a 64-bit program"
    rsrc_rva = struct.unpack_from("<I", pe, opt + 112 + 2 * 8)[0]   # data directory 2
    assert rsrc_rva, "no resource directory"
    table = opt + opt_size

    def offset(rva):
        for i in range(sections):
            vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", pe, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise AssertionError(f"address {rva:#x} is in no section")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", pe, base + at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + at + 16 + 8 * i)
            yield name, target

    out = {}
    for type_id, names in entries(0):
        for _, langs in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(langs & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", pe, base + leaf)
                start = offset(rva)
                out.setdefault(type_id, []).append(pe[start:start + size])
    return out


def version_strings(block):
    """The StringFileInfo values of a VS_VERSIONINFO block."""
    values = {}

    def walk(at, end):
        while at < end:
            length, value_len, is_text = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if is_text and value_len:
                values[key] = block[value_at:value_at + 2 * value_len].decode("utf-16-le").rstrip("\0")
                children = len(block)   # a string has no children
            else:
                children = (value_at + value_len + 3) & ~3
            if children < at + length:
                walk(children, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return values


def main():
    exe, version, product, maker = sys.argv[1:5]
    res = resources(open(exe, "rb").read())
    failures = []

    def expect(what, ok):
        print(("  ok  " if ok else "  FAILED  ") + what)
        if not ok:
            failures.append(what)

    groups = res.get(RT_GROUP_ICON, [])
    sizes = []
    if groups:
        count = struct.unpack_from("<4xH", groups[0])[0]
        sizes = [groups[0][6 + 14 * i] or 256 for i in range(count)]
    expect(f"icon group with 16 to 256 pixel images (has {sizes})", {16, 32, 48, 256} <= set(sizes))
    expect("icon images present", len(res.get(RT_ICON, [])) == len(sizes) and len(sizes) > 0)

    strings = version_strings(res[RT_VERSION][0]) if RT_VERSION in res else {}
    fixed_at = res[RT_VERSION][0].find(struct.pack("<I", 0xFEEF04BD)) if RT_VERSION in res else -1
    quad = tuple(int(p) for p in (version + ".0").split(".")[:4])
    if fixed_at >= 0:
        ms, ls = struct.unpack_from("<II", res[RT_VERSION][0], fixed_at + 8)
        expect(f"file version {quad}", (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == quad)
    else:
        expect("fixed version information", False)
    for key, want in [("ProductName", product), ("FileDescription", product), ("CompanyName", maker),
                      ("ProductVersion", version), ("FileVersion", version), ("OriginalFilename", "fissora.exe")]:
        expect(f"{key} = {want!r} (has {strings.get(key)!r})", strings.get(key) == want)

    manifests = res.get(RT_MANIFEST, [])
    expect("one manifest", len(manifests) == 1)
    if manifests:
        root = ET.fromstring(manifests[0])
        text = {el.tag.split("}")[1]: (el.text or "").strip() for el in root.iter() if "}" in el.tag}
        os_ids = {el.get("Id") for el in root.iter() if el.tag.endswith("supportedOS")}
        expect("UTF-8 active code page", text.get("activeCodePage") == "UTF-8")
        expect("per-monitor DPI awareness", text.get("dpiAwareness", "").startswith("PerMonitorV2"))
        expect("long-path awareness", text.get("longPathAware") == "true")
        expect("Windows 10/11 compatibility", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in os_ids)
        levels = [el.get("level") for el in root.iter() if el.tag.endswith("requestedExecutionLevel")]
        expect("runs with the user's rights", levels == ["asInvoker"])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
