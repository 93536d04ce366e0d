#!/bin/sh
# Writes the seed corpora of the three fuzzers under DIR (default ./fuzz-seeds):
# DIR/answer, DIR/query and DIR/server_request, one file per seed.
set -eu
out=${1:-fuzz-seeds}
mkdir -p "$out/answer" "$out/query" "$out/server_request"

n=0
# seed CORPUS TEXT: TEXT as it stands (printf %s), in a file of its own.
seed() {
    n=$((n + 1))
    printf '%s' "$2" >"$out/$1/seed-$n"
}
# rawseed CORPUS FORMAT: bytes given as a printf format (octal escapes for any byte).
rawseed() {
    n=$((n + 1))
    # shellcheck disable=SC2059
    printf "$2" >"$out/$1/seed-$n"
}

# --- answers: the bodies the service sends, good and odd ---
seed answer 'YES'
seed answer 'YES
'
seed answer 'yes'
seed answer ''
seed answer '{"result":1,"data":{"DownloadFiles":"http://127.0.0.1:8471/get/1.2"}}'
seed answer '{"result":"1","data":{}}'
seed answer '{"result":0,"data":{}}'
seed answer '{"result":true,"data":{"DeviceName":"一号店收银台","SupportTel":"400-800-1234"}}'
seed answer '{"result":"01","data":{"DeviceName":"x"}}'
seed answer '{"result":" 1"}'
seed answer '{"result":null,"data":null}'
seed answer '{"result":1.0,"data":[1,2]}'
seed answer '{"result":2,"data":{}}'
seed answer '{"data":{"DeviceName":"x"},"result":1,"extra":[{}]}'
seed answer '[{"result":1}]'
seed answer '{"result":1,"data":{"Title":"午餐","Remaining":5,"Remark":"A","DefaultConsumeNumber":1,"ConsumeType":"次"}}'
seed answer '{"result":1,"data":{"Title":null,"Remaining":"3","Remark":"","DefaultConsumeNumber":2.0,"ConsumeType":false}}'
seed answer '{"result":1,"data":{"PrintText":"收银台一号\n午餐 x1\n剩余 4 次\r\n"}}'
seed answer '{"result":1,"data":[{"ConsumedTime":"03-14 15:09","VoucherNo":"V-LUNCH","Title":"午餐","ConsumedNumber":1},{"ConsumedTime":"03-14 15:10","Title":null,"ConsumedNumber":2.0},7,null,[]]}'
seed answer '{"result":"1","data":[{"ConsumedTime":"2026-03-14","Title":"午餐","ConsumedNumber":"2","VoucherNo":"V-1"}]}'
seed answer '{"result":1,"data":[]}'
seed answer '{"result":1,"data":{"Remaining":1e300,"Title":-0,"Remark":1.5,"DefaultConsumeNumber":123456789012345678901234567890}}'
seed answer '{"result":1,"data":{"Remaining":18446744073709551615,"Title":-9223372036854775808,"Remark":0.1,"DefaultConsumeNumber":-1e-300}}'
seed answer '{"result":1,"data":{"Title":"\u0000\ud83d\ude00\u00e9","Remark":"\"\\\/\b\f\n\r\t"}}'
seed answer '{"result":1,"data":{"Title":[[[[{"a":[{}]}]]]],"Remark":{"x":{"y":[1,"2",null]}}}}'
seed answer '<html><body><h1>502 Bad Gateway</h1></body></html>'
seed answer '{"result":1,"data":{"Title":"caf'
rawseed answer '{"result":1,"data":{"Title":"\377\376"}}'
rawseed answer 'YES\000'
rawseed answer '{"result":1}\000'
rawseed answer '\357\273\277{"result":1,"data":{}}'

# --- queries: field texts for the request builders ---
# Four texts (device id, password, voucher number, count), each ended by a backslash and
# one more byte ("\\" stands for one backslash), then the bytes that pick mode and period.
query() {
    n=$((n + 1))
    # shellcheck disable=SC2059
    printf "$1" >"$out/query/seed-$n"
}
query '001A2B3D4E5F\\x1234\\xV-LUNCH\\x1\\x\001\001'
query '001A2B3D4E5F\\xa&b=c#d e\\x  V-LUNCH \\x 2\n\\x\000\002'
query '\\x\\x\\x\\x\001\003'
query '(null)\\x密码\\x\342\200\203凭证 号\343\200\200\\x\302\240３\\x\000\000'
query 'A1B2\\xpw%%20+\\xV\0001\\x\r\n\t\013\014\\x\001\002'
query '\377\376\\x\300\257\\x\355\240\200\\x\364\220\200\200\\x\000\001'
query 'A1B2\\x\\\\back\\\\slash\\x\302\205x\342\200\250\\x~-._\\x\001\000'

# --- server requests: a path, then "?" and the raw query ---
login='device_id=A1B2C3D4E5F6&password=pw1'
seed server_request '/client/hello'
seed server_request '/client/hello?x=1'
seed server_request '/client/upgrade?device_id=A1B2C3D4E5F6&device_type=qr_iphone&client_version=1.0'
seed server_request '/client/upgrade?device_id=A1B2C3D4E5F6&device_type=qr_iphone&client_version=2.10.3'
seed server_request '/client/getDeviceConf?device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1'
seed server_request '/client/getDeviceConf?device_id=0000000000B2&device_type=qr_iphone&password=bad'
seed server_request "/client/getVoucherInfo?$login&input_type=ecode&voucher_no=V-LUNCH"
seed server_request "/client/getVoucherInfo?$login&input_type=ecode&voucher_no=V-RIVAL"
seed server_request "/client/getVoucherInfo?$login&input_type=ecode&voucher_no=V%2DOLD"
seed server_request "/client/setVoucherConsume?$login&voucher_no=V-LUNCH&consume_number=1"
seed server_request "/client/setVoucherConsume?$login&voucher_no=V-OLD&consume_number=2"
seed server_request "/client/setVoucherConsume?$login&voucher_no=V-LUNCH&consume_number=-1"
seed server_request "/client/setVoucherConsume?$login&voucher_no=V-LUNCH&consume_number=99999999999999999999"
seed server_request "/client/getConsumeRecord?$login&days=1"
seed server_request "/client/getConsumeRecord?$login&days=366"
seed server_request "/client/getConsumeReport?$login&days=365"
seed server_request "/client/getConsumeReport?$login&days=0"
seed server_request '/client/getConsumeRecord?days=1&device_id=A1B2C3D4E5F6&password=pw1'
seed server_request '/client/getVoucherInfo?device_id=%41&password=a%26b%3D&input_type=ecode&voucher_no=%E5%8D%88'
seed server_request '/client/getVoucherInfo?a=1&a=2'
seed server_request '/client/getDeviceConf?%zz=1'
seed server_request '/client/getDeviceConf?device_id=&device_type=&password='
seed server_request '/client/nothing?x=1'
seed server_request '/'
seed server_request ''

echo "seeds in $out: $(ls "$out/answer" | wc -l) answer, $(ls "$out/query" | wc -l) query, $(ls "$out/server_request" | wc -l) server_request"
