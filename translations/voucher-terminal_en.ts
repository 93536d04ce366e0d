<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>LiveCameraReader</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>未找到可用的摄像头</source>
        <translation>No camera available</translation>
    </message>
    <message>
        <source>也可以从图片读取：选一张拍到券上条码或二维码的 PNG 或 JPEG 图片。</source>
        <translation>You can read a picture instead: choose a PNG or JPEG photo of the voucher&apos;s barcode or QR code.</translation>
    </message>
    <message>
        <source>从图片读取</source>
        <translation>Read from a picture</translation>
    </message>
    <message>
        <source>把条码或二维码放进画面里</source>
        <translation>Hold the code to the camera</translation>
    </message>
    <message>
        <source>这台设备上没有找到摄像头。</source>
        <translation>This device has no camera.</translation>
    </message>
    <message>
        <source>正在打开摄像头…</source>
        <translation>Opening the camera…</translation>
    </message>
    <message>
        <source>摄像头打不开（%1）。它可能正被其他程序占用，或者这个程序没有使用摄像头的权限。</source>
        <translation>The camera does not open (%1). Another program may be using it, or this program may not be allowed to.</translation>
    </message>
    <message>
        <source>没有说明原因</source>
        <translation>no reason given</translation>
    </message>
    <message>
        <source>摄像头打开了，却没有送来画面。它可能正被其他程序占用。</source>
        <translation>The camera opened but sends no picture. Another program may be using it.</translation>
    </message>
    <message>
        <source>选择有券码的图片</source>
        <translation>Choose a picture of the voucher code</translation>
    </message>
    <message>
        <source>PNG 或 JPEG 图片 (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)</source>
        <translation>PNG or JPEG pictures (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)</translation>
    </message>
    <message>
        <source>这张图片里没有找到条码或二维码，请换一张清楚些的图片再试。</source>
        <translation>No barcode or QR code found in this picture. Please try a sharper one.</translation>
    </message>
    <message>
        <source>这个文件打不开，或者不是 PNG、JPEG 图片，请换一张再试。</source>
        <translation>This file does not open or is not a PNG or JPEG picture. Please try another.</translation>
    </message>
</context>
<context>
    <name>PictureCaption</name>
    <message>
        <source>验证</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Look up</translation>
    </message>
    <message>
        <source>提交</source>
        <translation>Submit</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>选择时间</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>报表记录</source>
        <translation>Report</translation>
    </message>
</context>
<context>
    <name>ReaderHelp</name>
    <message>
        <source>怎样扫码</source>
        <translation>How to scan</translation>
    </message>
    <message>
        <source>把券上的条码或二维码对准摄像头，读到后会自动填入券号。

1. 放平：券码平放，正对摄像头，不要弯折或斜着拿。

2. 放满：靠近些，让券码占满画面的大半，四边都露出来。

3. 拿稳：手和券码都别动，稍等一两秒。

4. 光线好：在亮处扫，避开反光和阴影；扫手机屏幕上的码，请顾客把屏幕调亮。

实在读不出来，点“取消”，直接输入券号。</source>
        <translation>Hold the voucher&apos;s barcode or QR code to the camera; once read, its number is filled in.

1. Flat: lay the code flat, facing the camera, not bent or tilted.

2. Fill: come closer so the code fills most of the picture, all four edges showing.

3. Still: keep hand and code still for a second or two.

4. Light: scan in a bright place, away from glare and shadow; for a code on a phone, ask the customer to turn the screen brighter.

If it will not read, tap &quot;Cancel&quot; and type the number.</translation>
    </message>
    <message>
        <source>返回扫码</source>
        <translation>Back to scanning</translation>
    </message>
</context>
<context>
    <name>TarnelAppDelegate</name>
    <message>
        <source>凭证验证终端</source>
        <translation>Voucher terminal</translation>
    </message>
</context>
<context>
    <name>UnavailableCameraReader</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>未找到可用的摄像头</source>
        <translation>No camera available</translation>
    </message>
    <message>
        <source>这台终端的读码组件没有装好，摄像头用不了。请手动输入券号。</source>
        <translation>This terminal&apos;s code reader is not installed properly, so the camera cannot be used. Please type the voucher number.</translation>
    </message>
</context>
<context>
    <name>login_ViewController</name>
    <message>
        <source>凭证号:%1  消费次数:%2</source>
        <translation>Voucher: %1  Uses: %2</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>打印失败</source>
        <translation>Printing failed</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>终端编号</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>登入</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>   密码获取，请到“管理网站平台”,进入“终端设置管理”,在“终端增加”中,将设置号%1绑定,密码会在绑定时提供。</source>
        <translation>   To get the password, bind terminal %1 on the management platform (Terminals, Add); the password comes with the binding.</translation>
    </message>
    <message>
        <source>温馨提示:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Save PW</translation>
    </message>
    <message>
        <source>登入中，请稍等.......</source>
        <translation>Logging in.......</translation>
    </message>
    <message>
        <source>密码不能为空！</source>
        <translation>The password must not be empty!</translation>
    </message>
    <message>
        <source>版权所有:</source>
        <translation>Registered to: </translation>
    </message>
    <message>
        <source>联系电话:</source>
        <translation>Support: </translation>
    </message>
    <message>
        <source>用户或者密码错误！请重新输入！</source>
        <translation>Wrong terminal or password! Please try again!</translation>
    </message>
    <message>
        <source>初始化失败！网络连接有问题？</source>
        <translation>Start-up failed! Is the network down?</translation>
    </message>
    <message>
        <source>凭证验证</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>凭证查询</source>
        <translation>Look up</translation>
    </message>
    <message>
        <source>交易记录</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>提交</source>
        <translation>Submit</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Look up</translation>
    </message>
    <message>
        <source>查询中，请稍后....</source>
        <translation>Looking up....</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>报表记录</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>选择时间</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>消费时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>凭证号</source>
        <translation>Voucher</translation>
    </message>
    <message>
        <source>凭证标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>消费次数</source>
        <translation>Uses</translation>
    </message>
    <message>
        <source>一个月</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>一年</source>
        <translation>Year</translation>
    </message>
    <message>
        <source>当天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>一周</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>数据加载中，请稍后....</source>
        <translation>Loading data....</translation>
    </message>
    <message>
        <source>没有相关记录</source>
        <translation>No records</translation>
    </message>
    <message>
        <source>正在加载中.........</source>
        <translation>Loading.........</translation>
    </message>
    <message>
        <source>检测有最新版本，是否需要更新软件？</source>
        <translation>A new version is available. Update now?</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>验证</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>扫扫二维码</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>凭证号:</source>
        <translation>Code:</translation>
    </message>
    <message>
        <source>验证中，请稍后....</source>
        <translation>Verifying....</translation>
    </message>
    <message>
        <source>标题为：</source>
        <translation>Title: </translation>
    </message>
    <message>
        <source>剩余次为：</source>
        <translation>Uses left: </translation>
    </message>
    <message>
        <source>略注信息:</source>
        <translation>Remark: </translation>
    </message>
    <message>
        <source> 剩下:</source>
        <translation> left:</translation>
    </message>
    <message>
        <source>,凭证的标题:</source>
        <translation>, title:</translation>
    </message>
    <message>
        <source>,说明:</source>
        <translation>, remark:</translation>
    </message>
    <message>
        <source>,消费数量:</source>
        <translation>, count:</translation>
    </message>
    <message>
        <source>消费次数提交:</source>
        <translation>Uses to redeem:</translation>
    </message>
    <message>
        <source>提交中，请稍后....</source>
        <translation>Submitting....</translation>
    </message>
    <message>
        <source>提交成功</source>
        <translation>Submitted</translation>
    </message>
    <message>
        <source>没有此凭证号</source>
        <translation>No such voucher number</translation>
    </message>
    <message>
        <source>输入不正确、剩余消费次数0次，或者消费次数不能为空！</source>
        <translation>Wrong input, no uses left, or no count given!</translation>
    </message>
    <message>
        <source>主菜单</source>
        <translation>Main menu</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>凭证消费</source>
        <translation>Redeem voucher</translation>
    </message>
</context>
</TS>
