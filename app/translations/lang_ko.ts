<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>AlarmDesk</name>
    <message>
        <source>ALARM %1</source>
        <translation>경보 %1</translation>
    </message>
</context>
<context>
    <name>AlarmHistoryDlg</name>
    <message>
        <source>Alarm History</source>
        <translation>경보 기록</translation>
    </message>
    <message>
        <source>All days</source>
        <translation>모든 날짜</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>Area</source>
        <translation>영역</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>새로 고침</translation>
    </message>
    <message>
        <source>Open clip</source>
        <translation>클립 열기</translation>
    </message>
    <message>
        <source>The alarm clip of the selected row in the Review window (or double-click the row)</source>
        <translation>선택한 행의 경보 클립을 검토 창에서 엽니다 (또는 행을 두 번 클릭)</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>CSV 내보내기...</translation>
    </message>
    <message>
        <source>All areas</source>
        <translation>모든 영역</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>시각</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>조건</translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation>임계값</translation>
    </message>
    <message>
        <source>Peak</source>
        <translation>최고값</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>세부 정보</translation>
    </message>
    <message>
        <source>Clip</source>
        <translation>클립</translation>
    </message>
    <message>
        <source>Reading the journal...</source>
        <translation>기록부를 읽는 중...</translation>
    </message>
    <message>
        <source>The journal could not be read: %1</source>
        <translation>기록부를 읽을 수 없음: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n row(s)</source>
        <translation>
            <numerusform>%n개 행</numerusform>
        </translation>
    </message>
    <message>
        <source>Export failed - %1 (%2)</source>
        <translation>내보내기 실패 - %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>%n row(s) exported to %1</source>
        <translation>
            <numerusform>%n개 행을 %1(으)로 내보냄</numerusform>
        </translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV 내보내기</translation>
    </message>
    <message>
        <source>CSV File (*.csv)</source>
        <translation>CSV 파일 (*.csv)</translation>
    </message>
</context>
<context>
    <name>AlarmNotifier</name>
    <message>
        <source>Acknowledge</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>AlarmPanel</name>
    <message>
        <source>Acknowledge all</source>
        <translation>모두 확인</translation>
    </message>
    <message>
        <source>Silence</source>
        <translation>소리 끄기</translation>
    </message>
    <message>
        <source>History</source>
        <translation>기록</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>경보</translation>
    </message>
    <message>
        <source>Area</source>
        <translation>영역</translation>
    </message>
    <message>
        <source>State</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>조건</translation>
    </message>
    <message>
        <source>Since</source>
        <translation>시작 시각</translation>
    </message>
    <message>
        <source>Peak</source>
        <translation>최고값</translation>
    </message>
    <message>
        <source>Raises</source>
        <translation>발생 횟수</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Open clip</source>
        <translation>클립 열기</translation>
    </message>
    <message>
        <source>Acknowledge %1</source>
        <translation>%1 확인</translation>
    </message>
    <message>
        <source>Open the alarm clip of %1</source>
        <translation>%1의 경보 클립 열기</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>꺼짐</translation>
    </message>
    <message>
        <source>Maximum / minimum now: %1</source>
        <translation>현재 최고 / 최저: %1</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>현재</translation>
    </message>
    <message>
        <source>Cleared</source>
        <translation>해제됨</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>알 수 없음</translation>
    </message>
</context>
<context>
    <name>AlarmWords</name>
    <message>
        <source>Normal</source>
        <translation>정상</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>활성</translation>
    </message>
    <message>
        <source>Active, acknowledged</source>
        <translation>활성, 확인됨</translation>
    </message>
    <message>
        <source>Cleared, unacknowledged</source>
        <translation>해제됨, 확인 안 됨</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>알 수 없음</translation>
    </message>
    <message>
        <source>Unknown, unacknowledged</source>
        <translation>알 수 없음, 확인 안 됨</translation>
    </message>
    <message>
        <source>over %1</source>
        <translation>%1 초과</translation>
    </message>
    <message>
        <source>under %1</source>
        <translation>%1 미만</translation>
    </message>
    <message>
        <source>Area %1</source>
        <translation>영역 %1</translation>
    </message>
    <message>
        <source> - peak %1 since %2</source>
        <translation> - 최고 %1, %2부터</translation>
    </message>
    <message>
        <source>, cleared %1</source>
        <translation>, %1에 해제됨</translation>
    </message>
    <message>
        <source>, now unknown</source>
        <translation>, 현재 알 수 없음</translation>
    </message>
    <message>
        <source>ALARM %1</source>
        <translation>경보 %1</translation>
    </message>
    <message>
        <source> (%1 more)</source>
        <translation> (그 외 %1개)</translation>
    </message>
</context>
<context>
    <name>CameraSession</name>
    <message>
        <source>Link: Off</source>
        <translation>링크: 꺼짐</translation>
    </message>
    <message>
        <source>Link: Connecting</source>
        <translation>링크: 연결 중</translation>
    </message>
    <message>
        <source>Link: Live %1 frames/s</source>
        <translation>링크: 정상 %1 프레임/초</translation>
    </message>
    <message>
        <source>Link: Stale (no status)</source>
        <translation>링크: 응답 없음 (상태 프레임 없음)</translation>
    </message>
    <message>
        <source>Link: Lost, reconnecting in %1 s</source>
        <translation>링크: 끊김, %1초 후 재연결</translation>
    </message>
    <message>
        <source>Link: Lost, reconnecting</source>
        <translation>링크: 끊김, 재연결 중</translation>
    </message>
    <message>
        <source>Stream: Off</source>
        <translation>스트림: 꺼짐</translation>
    </message>
    <message>
        <source>Stream: Connecting</source>
        <translation>스트림: 연결 중</translation>
    </message>
    <message>
        <source>Stream: Playing %1x%2 %3 fps</source>
        <translation>스트림: 재생 중 %1x%2 %3 fps</translation>
    </message>
    <message>
        <source>Stream: Unauthorized</source>
        <translation>스트림: 인증 실패</translation>
    </message>
    <message>
        <source>Stream: Not found</source>
        <translation>스트림: 찾을 수 없음</translation>
    </message>
    <message>
        <source>Stream: Unreachable</source>
        <translation>스트림: 연결할 수 없음</translation>
    </message>
    <message>
        <source>Stream: Failed</source>
        <translation>스트림: 실패</translation>
    </message>
    <message>
        <source>Stream: Lost</source>
        <translation>스트림: 끊김</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--workdir %1: no such folder.</source>
        <translation>--workdir %1: 그런 폴더가 없습니다.</translation>
    </message>
    <message>
        <source>Camera frame size WIDTHxHEIGHT, each from %1 to %2 pixels (skips the frame-size dialog).</source>
        <translation>카메라 프레임 크기 너비x높이, 각각 %1에서 %2 픽셀 (프레임 크기 대화상자를 건너뜁니다).</translation>
    </message>
    <message>
        <source>WxH</source>
        <translation>너비x높이</translation>
    </message>
    <message>
        <source>Folder of the settings file Sorvik.ini and of the log files (default: the current folder).</source>
        <translation>설정 파일 Sorvik.ini와 로그 파일의 폴더 (기본값: 현재 폴더).</translation>
    </message>
    <message>
        <source>DIR</source>
        <translation>폴더</translation>
    </message>
    <message>
        <source>Connect once the window is up, with the remembered login (anonymous when none is remembered).</source>
        <translation>창이 열리면 기억된 로그인으로 연결합니다 (기억된 로그인이 없으면 익명).</translation>
    </message>
    <message>
        <source>Operator console for a network thermal camera.</source>
        <translation>네트워크 열화상 카메라용 운영 콘솔.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>예상하지 못한 인수 &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>--frame-size %1: the custom frame size must be two whole numbers from %2 to %3 (width and height in pixels), written WIDTHxHEIGHT.</source>
        <translation>--frame-size %1: 사용자 프레임 크기는 %2에서 %3 사이의 정수 두 개(픽셀 단위의 너비와 높이)를 너비x높이 형식으로 써야 합니다.</translation>
    </message>
    <message>
        <source>Publish temperatures, alarms and state to this MQTT broker (port 1883 unless given); mqtts:// connects with TLS (port 8883 unless given).</source>
        <translation>온도, 경보, 상태를 이 MQTT 브로커에 게시합니다 (지정하지 않으면 포트 1883). mqtts://는 TLS로 연결합니다 (지정하지 않으면 포트 8883).</translation>
    </message>
    <message>
        <source>[mqtts://]host[:port]</source>
        <translation>[mqtts://]호스트[:포트]</translation>
    </message>
    <message>
        <source>How the live picture is drawn: auto (in software when the OpenGL renderer runs on the CPU), opengl or software (default: the settings file&apos;s Render, else auto).</source>
        <translation>실시간 영상을 그리는 방법: auto (OpenGL 렌더러가 CPU에서 실행되면 소프트웨어로), opengl 또는 software (기본값: 설정 파일의 Render, 없으면 auto).</translation>
    </message>
    <message>
        <source>auto|opengl|software</source>
        <translation>auto|opengl|software</translation>
    </message>
    <message>
        <source>--render %1: the picture is drawn auto, opengl or software.</source>
        <translation>--render %1: 영상은 auto, opengl 또는 software로 그립니다.</translation>
    </message>
    <message>
        <source>--station needs the camera&apos;s frame size: --frame-size WIDTHxHEIGHT, or RealW and RealH (%1 to %2) in %3 in the working folder %4.</source>
        <translation>--station에는 카메라의 프레임 크기가 필요합니다: --frame-size 너비x높이, 또는 작업 폴더 %4의 %3에 있는 RealW와 RealH (%1에서 %2).</translation>
    </message>
    <message>
        <source>Run as an unattended station: no window; the frame size from --frame-size or the settings file (RealW, RealH); connects at start and keeps reconnecting; operator lines also on standard error; SIGTERM or SIGINT quits.</source>
        <translation>무인 스테이션으로 실행: 창 없음; 프레임 크기는 --frame-size 또는 설정 파일(RealW, RealH)에서; 시작 시 연결하고 계속 재연결; 운영자 로그 줄은 표준 오류에도 출력; SIGTERM 또는 SIGINT로 종료.</translation>
    </message>
    <message>
        <source>Show every camera whose console publishes to the MQTT broker (--mqtt or the settings file&apos;s MqttHost) in one window, with one alarm list.</source>
        <translation>MQTT 브로커(--mqtt 또는 설정 파일의 MqttHost)에 게시하는 콘솔의 모든 카메라를 하나의 창과 하나의 경보 목록으로 보여 줍니다.</translation>
    </message>
</context>
<context>
    <name>GraphTemperatures</name>
    <message>
        <source>Center</source>
        <translation>중심</translation>
    </message>
    <message>
        <source>FrameMin</source>
        <translation>프레임 최저</translation>
    </message>
    <message>
        <source>FrameMax</source>
        <translation>프레임 최고</translation>
    </message>
    <message>
        <source>FrameAvg</source>
        <translation>프레임 평균</translation>
    </message>
    <message>
        <source>ColorbarMin</source>
        <translation>컬러 바 최저</translation>
    </message>
    <message>
        <source>ColorbarMax</source>
        <translation>컬러 바 최고</translation>
    </message>
    <message>
        <source>AreaMin%1</source>
        <translation>영역%1 최저</translation>
    </message>
    <message>
        <source>AreaMax%1</source>
        <translation>영역%1 최고</translation>
    </message>
</context>
<context>
    <name>LogInDlg</name>
    <message>
        <source>Log in</source>
        <translation>로그인</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>아이디</translation>
    </message>
    <message>
        <source>PW</source>
        <translation>비밀번호</translation>
    </message>
    <message>
        <source>Remember</source>
        <translation>기억하기</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>익명</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>ModeSelDlg</name>
    <message>
        <source>Dialog</source>
        <translation>대화상자</translation>
    </message>
    <message>
        <source>640x480</source>
        <translation>640x480</translation>
    </message>
    <message>
        <source>640x512</source>
        <translation>640x512</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>사용자 지정</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>선택</translation>
    </message>
    <message>
        <source>The custom frame size must be two whole numbers from %1 to %2 (width and height in pixels).</source>
        <translation>사용자 프레임 크기는 %1에서 %2 사이의 정수 두 개(픽셀 단위의 너비와 높이)여야 합니다.</translation>
    </message>
</context>
<context>
    <name>MqttSettings</name>
    <message>
        <source>Publish state, temperatures and alarms to the MQTT broker at &lt;host[:port]&gt;.</source>
        <translation>&lt;호스트[:포트]&gt;의 MQTT 브로커로 상태, 온도와 경보를 게시합니다.</translation>
    </message>
    <message>
        <source>host[:port]</source>
        <translation>호스트[:포트]</translation>
    </message>
</context>
<context>
    <name>ROIDlg</name>
    <message>
        <source>Dialog</source>
        <translation>대화상자</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>새로 고침</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>적용</translation>
    </message>
    <message>
        <source>ROI Set</source>
        <translation>관심 영역 설정</translation>
    </message>
    <message>
        <source>Area%1</source>
        <translation>영역%1</translation>
    </message>
    <message>
        <source>Mask%1</source>
        <translation>마스크%1</translation>
    </message>
    <message>
        <source>0:Gray</source>
        <translation>0:회색조</translation>
    </message>
    <message>
        <source>1:Rainbow</source>
        <translation>1:무지개</translation>
    </message>
    <message>
        <source>2:Iron</source>
        <translation>2:아이언</translation>
    </message>
    <message>
        <source>3:Jet</source>
        <translation>3:제트</translation>
    </message>
    <message>
        <source>4:Thermal</source>
        <translation>4:열화상</translation>
    </message>
    <message>
        <source>5:BlueOrangeICB</source>
        <translation>5:청색-주황 ICB</translation>
    </message>
    <message>
        <source>6:Smart</source>
        <translation>6:스마트</translation>
    </message>
    <message>
        <source>7:Cool</source>
        <translation>7:쿨</translation>
    </message>
    <message>
        <source>8:GrayRainbow</source>
        <translation>8:회색조 무지개</translation>
    </message>
    <message>
        <source>9:GrayJet</source>
        <translation>9:회색조 제트</translation>
    </message>
    <message>
        <source>10:GrayIron</source>
        <translation>10:회색조 아이언</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>번호</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>왼쪽</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>위</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>오른쪽</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>아래</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>조건</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>온도</translation>
    </message>
    <message>
        <source>Colormap</source>
        <translation>컬러맵</translation>
    </message>
    <message>
        <source>None</source>
        <translation>없음</translation>
    </message>
    <message>
        <source>Over</source>
        <translation>초과</translation>
    </message>
    <message>
        <source>Under</source>
        <translation>미만</translation>
    </message>
</context>
<context>
    <name>ReviewChart</name>
    <message>
        <source>Temperatures of the clip</source>
        <translation>클립의 온도</translation>
    </message>
</context>
<context>
    <name>ReviewDlg</name>
    <message>
        <source>Review</source>
        <translation>검토</translation>
    </message>
    <message>
        <source>Clip picture</source>
        <translation>클립 영상</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>재생</translation>
    </message>
    <message>
        <source>Play or pause (Space)</source>
        <translation>재생 또는 일시 정지 (Space)</translation>
    </message>
    <message>
        <source>&lt; Frame</source>
        <translation>&lt; 프레임</translation>
    </message>
    <message>
        <source>One picture back (Left)</source>
        <translation>한 장 뒤로 (왼쪽)</translation>
    </message>
    <message>
        <source>One picture back</source>
        <translation>한 장 뒤로</translation>
    </message>
    <message>
        <source>Frame &gt;</source>
        <translation>프레임 &gt;</translation>
    </message>
    <message>
        <source>One picture on (Right)</source>
        <translation>한 장 앞으로 (오른쪽)</translation>
    </message>
    <message>
        <source>One picture on</source>
        <translation>한 장 앞으로</translation>
    </message>
    <message>
        <source>Position in the clip</source>
        <translation>클립 내 위치</translation>
    </message>
    <message>
        <source>Review - %1</source>
        <translation>검토 - %1</translation>
    </message>
    <message>
        <source>Opening %1 ...</source>
        <translation>%1 여는 중 ...</translation>
    </message>
    <message>
        <source>The file cannot be played: %1</source>
        <translation>파일을 재생할 수 없음: %1</translation>
    </message>
    <message>
        <source>The temperature track cannot be read: %1</source>
        <translation>온도 트랙을 읽을 수 없음: %1</translation>
    </message>
    <message>
        <source>The temperature track beside this file holds no status frame.</source>
        <translation>이 파일 옆의 온도 트랙에 상태 프레임이 없습니다.</translation>
    </message>
    <message>
        <source>No temperature track beside this recording.</source>
        <translation>이 녹화 옆에 온도 트랙이 없습니다.</translation>
    </message>
    <message>
        <source>Temperatures (degrees) by status frame</source>
        <translation>상태 프레임별 온도 (도)</translation>
    </message>
    <message>
        <source>Area%1 ALARM</source>
        <translation>영역%1 경보</translation>
    </message>
    <message>
        <source>Picture %1 cannot be decoded.</source>
        <translation>영상 %1을(를) 디코딩할 수 없습니다.</translation>
    </message>
    <message>
        <source>%1 s of %2 s, picture %3 of %4</source>
        <translation>%1초 / %2초, 영상 %3 / %4</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>재생 중</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>일시 정지됨</translation>
    </message>
    <message>
        <source>Centre %1, frame min %2, max %3 (degrees)</source>
        <translation>중심 %1, 프레임 최저 %2, 최고 %3 (도)</translation>
    </message>
    <message>
        <source>no area in alarm</source>
        <translation>경보 중인 영역 없음</translation>
    </message>
    <message>
        <source>ALARM: %1</source>
        <translation>경보: %1</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>일시 정지</translation>
    </message>
</context>
<context>
    <name>SessionStatusBar</name>
    <message>
        <source>Control link</source>
        <translation>제어 링크</translation>
    </message>
    <message>
        <source>Video stream</source>
        <translation>비디오 스트림</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>녹화</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>REC %1:%2 %3</source>
        <translation>녹화 %1:%2 %3</translation>
    </message>
    <message>
        <source>Download %p% (%1/%2 bytes)</source>
        <translation>다운로드 %p% (%1/%2 바이트)</translation>
    </message>
</context>
<context>
    <name>SiteAlarmList</name>
    <message>
        <source>Acknowledge camera</source>
        <translation>카메라 확인</translation>
    </message>
    <message>
        <source>Acknowledge all</source>
        <translation>모두 확인</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>카메라</translation>
    </message>
    <message>
        <source>Area</source>
        <translation>영역</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>조건</translation>
    </message>
    <message>
        <source>State</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>Since</source>
        <translation>시작 시각</translation>
    </message>
    <message>
        <source>Peak</source>
        <translation>최고값</translation>
    </message>
    <message>
        <source>Acknowledged by</source>
        <translation>확인자</translation>
    </message>
    <message>
        <source>Site alarms</source>
        <translation>사이트 경보</translation>
    </message>
    <message>
        <source>Acknowledge every alarm of the selected row&apos;s camera</source>
        <translation>선택한 행의 카메라의 모든 경보 확인</translation>
    </message>
    <message>
        <source>Acknowledge every alarm of every camera that takes acknowledgements</source>
        <translation>확인을 받는 모든 카메라의 모든 경보 확인</translation>
    </message>
    <message>
        <source>Gone</source>
        <translation>사라짐</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>예</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>This console is not known</source>
        <translation>알 수 없는 콘솔입니다</translation>
    </message>
    <message>
        <source>Acknowledging</source>
        <translation>확인 중</translation>
    </message>
    <message>
        <source>Acknowledge %1 %2</source>
        <translation>%1 %2 확인</translation>
    </message>
</context>
<context>
    <name>SiteModel</name>
    <message>
        <source>Acknowledging</source>
        <translation>확인 중</translation>
    </message>
    <message>
        <source>Unknown: the broker is not connected</source>
        <translation>알 수 없음: 브로커에 연결되지 않음</translation>
    </message>
    <message>
        <source>Unknown: the console is offline</source>
        <translation>알 수 없음: 콘솔이 오프라인임</translation>
    </message>
    <message>
        <source>Unknown: the console has not been heard yet</source>
        <translation>알 수 없음: 콘솔에서 아직 소식이 없음</translation>
    </message>
    <message>
        <source>Unknown: the console has gone silent</source>
        <translation>알 수 없음: 콘솔이 응답하지 않음</translation>
    </message>
    <message>
        <source>Link not known yet</source>
        <translation>링크 상태를 아직 알 수 없음</translation>
    </message>
    <message>
        <source>Link %1, stream %2</source>
        <translation>링크 %1, 스트림 %2</translation>
    </message>
    <message>
        <source>This console is not known</source>
        <translation>알 수 없는 콘솔입니다</translation>
    </message>
    <message>
        <source>This console does not take acknowledgements over MQTT (MqttCommands is off)</source>
        <translation>이 콘솔은 MQTT로 확인을 받지 않습니다 (MqttCommands 꺼짐)</translation>
    </message>
    <message>
        <source>This console cannot be reached now</source>
        <translation>지금은 이 콘솔에 연결할 수 없습니다</translation>
    </message>
</context>
<context>
    <name>SiteTile</name>
    <message>
        <source>Hottest maximum not known</source>
        <translation>최고 온도를 알 수 없음</translation>
    </message>
    <message>
        <source>Hottest maximum %1</source>
        <translation>최고 온도 %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Camera %1</source>
        <translation>카메라 %1</translation>
    </message>
</context>
<context>
    <name>SiteWindow</name>
    <message>
        <source>Sorvik site</source>
        <translation>Sorvik 사이트</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>카메라</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>%1에 연결 중</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>%1에 연결됨</translation>
    </message>
    <message>
        <source>Broker %1 not connected: %2</source>
        <translation>브로커 %1 연결 안 됨: %2</translation>
    </message>
    <message>
        <source>--site needs a broker: --mqtt [mqtts://]host[:port], or MqttHost in %1 in the working folder %2.</source>
        <translation>--site에는 브로커가 필요합니다: --mqtt [mqtts://]host[:port], 또는 작업 폴더 %2의 %1에 있는 MqttHost.</translation>
    </message>
</context>
<context>
    <name>SorvikDlg</name>
    <message>
        <source>SorvikDlg</source>
        <translation>Sorvik</translation>
    </message>
    <message>
        <source>Param Save</source>
        <translation>파라미터 저장</translation>
    </message>
    <message>
        <source>ROI Set</source>
        <translation>관심 영역 설정</translation>
    </message>
    <message>
        <source>Graph</source>
        <translation>그래프</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>공통</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>포트</translation>
    </message>
    <message>
        <source>0:Stream0</source>
        <translation>0:스트림0</translation>
    </message>
    <message>
        <source>1:Stream1</source>
        <translation>1:스트림1</translation>
    </message>
    <message>
        <source>2:Stream2</source>
        <translation>2:스트림2</translation>
    </message>
    <message>
        <source>Cache</source>
        <translation>캐시</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>연결</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>화면</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>전체</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>폴더</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>열기</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>저장</translation>
    </message>
    <message>
        <source>BMP</source>
        <translation>BMP</translation>
    </message>
    <message>
        <source>PNG</source>
        <translation>PNG</translation>
    </message>
    <message>
        <source>JPG</source>
        <translation>JPG</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>스냅샷</translation>
    </message>
    <message>
        <source>Record Start</source>
        <translation>녹화 시작</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>Capture to Clipboard (Ctrl-C)</source>
        <translation>클립보드로 캡처 (Ctrl-C)</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>제어</translation>
    </message>
    <message>
        <source>Image Operation</source>
        <translation>영상 동작</translation>
    </message>
    <message>
        <source>0:Normal</source>
        <translation>0:보통</translation>
    </message>
    <message>
        <source>1:High</source>
        <translation>1:높음</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>Image Mirror</source>
        <translation>좌우 반전</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>Image Flip</source>
        <translation>상하 반전</translation>
    </message>
    <message>
        <source>Image Invert</source>
        <translation>색상 반전</translation>
    </message>
    <message>
        <source>Calibration Mode</source>
        <translation>보정 모드</translation>
    </message>
    <message>
        <source>0:Manual</source>
        <translation>0:수동</translation>
    </message>
    <message>
        <source>1:Auto</source>
        <translation>1:자동</translation>
    </message>
    <message>
        <source>2:Interval</source>
        <translation>2:주기</translation>
    </message>
    <message>
        <source>Calibration Interval</source>
        <translation>보정 주기</translation>
    </message>
    <message>
        <source>Calibration Execute</source>
        <translation>보정 실행</translation>
    </message>
    <message>
        <source>0:Shutter</source>
        <translation>0:셔터</translation>
    </message>
    <message>
        <source>1:OutScene</source>
        <translation>1:외부 장면</translation>
    </message>
    <message>
        <source>AGC Mode</source>
        <translation>AGC 모드</translation>
    </message>
    <message>
        <source>0:MGC Mode</source>
        <translation>0:MGC 모드</translation>
    </message>
    <message>
        <source>1:AGC#1(Low)</source>
        <translation>1:AGC#1(낮음)</translation>
    </message>
    <message>
        <source>2:AGC#2(Middle)</source>
        <translation>2:AGC#2(중간)</translation>
    </message>
    <message>
        <source>3:AGC#3(High)</source>
        <translation>3:AGC#3(높음)</translation>
    </message>
    <message>
        <source>AGC Adapt Frame</source>
        <translation>AGC 적응 프레임</translation>
    </message>
    <message>
        <source>AGC Min Temp Set</source>
        <translation>AGC 최저 온도 설정</translation>
    </message>
    <message>
        <source>AGC Max Temp Set</source>
        <translation>AGC 최고 온도 설정</translation>
    </message>
    <message>
        <source>IDE Level</source>
        <translation>IDE 레벨</translation>
    </message>
    <message>
        <source>Color Palette</source>
        <translation>색상 팔레트</translation>
    </message>
    <message>
        <source>0:Gray</source>
        <translation>0:회색조</translation>
    </message>
    <message>
        <source>1:Rainbow</source>
        <translation>1:무지개</translation>
    </message>
    <message>
        <source>2:Iron</source>
        <translation>2:아이언</translation>
    </message>
    <message>
        <source>3:Jet</source>
        <translation>3:제트</translation>
    </message>
    <message>
        <source>4:Thermal</source>
        <translation>4:열화상</translation>
    </message>
    <message>
        <source>5:BlueOrangeCB</source>
        <translation>5:청색-주황 CB</translation>
    </message>
    <message>
        <source>6:Smart</source>
        <translation>6:스마트</translation>
    </message>
    <message>
        <source>7:Cool</source>
        <translation>7:쿨</translation>
    </message>
    <message>
        <source>8:GrayRainbow</source>
        <translation>8:회색조 무지개</translation>
    </message>
    <message>
        <source>9:GrayJet</source>
        <translation>9:회색조 제트</translation>
    </message>
    <message>
        <source>10:GrayIron</source>
        <translation>10:회색조 아이언</translation>
    </message>
    <message>
        <source>Parameter Set</source>
        <translation>파라미터 설정</translation>
    </message>
    <message>
        <source>0:None</source>
        <translation>0:없음</translation>
    </message>
    <message>
        <source>1:Init</source>
        <translation>1:초기화</translation>
    </message>
    <message>
        <source>2:Update</source>
        <translation>2:갱신</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>줌</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>WFOV</source>
        <translation>광각(WFOV)</translation>
    </message>
    <message>
        <source>MFOV</source>
        <translation>중각(MFOV)</translation>
    </message>
    <message>
        <source>NFOV</source>
        <translation>협각(NFOV)</translation>
    </message>
    <message>
        <source>Zoom Position</source>
        <translation>줌 위치</translation>
    </message>
    <message>
        <source>Focus</source>
        <translation>초점</translation>
    </message>
    <message>
        <source>A/F Execute</source>
        <translation>자동 초점 실행</translation>
    </message>
    <message>
        <source>Focus Position</source>
        <translation>초점 위치</translation>
    </message>
    <message>
        <source>Zoom Stop and A/F</source>
        <translation>줌 정지 후 자동 초점</translation>
    </message>
    <message>
        <source>A/F Focus Offset</source>
        <translation>자동 초점 오프셋</translation>
    </message>
    <message>
        <source>TempSet</source>
        <translation>온도 설정</translation>
    </message>
    <message>
        <source>Information Display</source>
        <translation>정보 표시</translation>
    </message>
    <message>
        <source>Temp Info</source>
        <translation>온도 정보</translation>
    </message>
    <message>
        <source>Color Bar</source>
        <translation>컬러 바</translation>
    </message>
    <message>
        <source>Center Mark</source>
        <translation>중심 표시</translation>
    </message>
    <message>
        <source>Min/Max Mark</source>
        <translation>최저/최고 표시</translation>
    </message>
    <message>
        <source>Emissivity</source>
        <translation>방사율</translation>
    </message>
    <message>
        <source>Data Tx Mode</source>
        <translation>데이터 전송 모드</translation>
    </message>
    <message>
        <source>Temp User Offset</source>
        <translation>사용자 온도 오프셋</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>Header Info</source>
        <translation>헤더 정보</translation>
    </message>
    <message>
        <source>Packet Data</source>
        <translation>패킷 데이터</translation>
    </message>
    <message>
        <source>F/W</source>
        <translation>펌웨어</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>Coeff</source>
        <translation>계수</translation>
    </message>
    <message>
        <source>DownLoad</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>로그</translation>
    </message>
    <message>
        <source>Cmd 0x</source>
        <translation>명령 0x</translation>
    </message>
    <message>
        <source>Param 0x</source>
        <translation>파라미터 0x</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>보내기</translation>
    </message>
    <message>
        <source>Watching the live camera picture</source>
        <translation>실시간 카메라 영상을 보는 중</translation>
    </message>
    <message>
        <source>Packet</source>
        <translation>패킷</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>데이터</translation>
    </message>
    <message>
        <source>Select Save Folder</source>
        <translation>저장 폴더 선택</translation>
    </message>
    <message>
        <source>Record Stop</source>
        <translation>녹화 중지</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>파일 열기</translation>
    </message>
    <message>
        <source>BIN File (*.bin)</source>
        <translation>BIN 파일 (*.bin)</translation>
    </message>
    <message>
        <source>Text File (*.txt)</source>
        <translation>텍스트 파일 (*.txt)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>Are you sure update?</source>
        <translation>정말 업데이트하시겠습니까?</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1을(를) 읽을 수 없음: %2</translation>
    </message>
    <message>
        <source>%1 is %2 bytes; the camera takes at most %3 bytes (32 MiB) per download</source>
        <translation>%1은(는) %2 바이트입니다. 카메라는 한 번에 최대 %3 바이트(32 MiB)까지 받습니다</translation>
    </message>
    <message>
        <source>%1 is larger than %2 bytes (32 MiB), the most the camera takes per download</source>
        <translation>%1이(가) 카메라가 한 번에 받을 수 있는 최대 크기 %2 바이트(32 MiB)보다 큽니다</translation>
    </message>
    <message>
        <source>%1 is %2 bytes; a coefficient file holds 45 numbers, one a line</source>
        <translation>%1은(는) %2 바이트입니다. 계수 파일에는 한 줄에 하나씩 45개의 숫자가 있어야 합니다</translation>
    </message>
    <message>
        <source>F/W Download Start</source>
        <translation>펌웨어 다운로드 시작</translation>
    </message>
    <message>
        <source>F/W Download Start Failed</source>
        <translation>펌웨어 다운로드 시작 실패</translation>
    </message>
    <message>
        <source>Coeff Download Start</source>
        <translation>계수 다운로드 시작</translation>
    </message>
    <message>
        <source>Coeff Download Start Failed</source>
        <translation>계수 다운로드 시작 실패</translation>
    </message>
    <message>
        <source>Downloading (%1/%2)</source>
        <translation>다운로드 중 (%1/%2)</translation>
    </message>
    <message>
        <source>Download done (%1/%2)</source>
        <translation>다운로드 완료 (%1/%2)</translation>
    </message>
    <message>
        <source>Download stopped (%1/%2)</source>
        <translation>다운로드 중단 (%1/%2)</translation>
    </message>
    <message>
        <source>Update canceled</source>
        <translation>업데이트 취소됨</translation>
    </message>
    <message>
        <source>%1 is empty (0 bytes): no firmware to send</source>
        <translation>%1 파일이 비어 있습니다 (0 바이트): 보낼 펌웨어가 없습니다</translation>
    </message>
    <message>
        <source>%1 line %2: &quot;%3&quot; is not a whole number; a coefficient file holds 45 whole numbers, one a line</source>
        <translation>%1 %2행: &quot;%3&quot; 은(는) 정수가 아닙니다. 계수 파일은 한 줄에 하나씩 45개의 정수를 담습니다</translation>
    </message>
    <message>
        <source>%1 line %2: %3 does not fit 16 bits (%4 ... %5)</source>
        <translation>%1 %2행: %3 은(는) 16비트에 맞지 않습니다 (%4 ... %5)</translation>
    </message>
    <message>
        <source>%1 line %2: the file ends after %3 values; a coefficient file holds 45</source>
        <translation>%1 %2행: 파일이 값 %3개 뒤에 끝납니다. 계수 파일은 45개를 담습니다</translation>
    </message>
    <message>
        <source>&amp;Review</source>
        <translation>검토(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Open Recording...</source>
        <translation>녹화 열기(&amp;O)...</translation>
    </message>
    <message>
        <source>Open Recording</source>
        <translation>녹화 열기</translation>
    </message>
    <message>
        <source>MP4 File (*.mp4)</source>
        <translation>MP4 파일 (*.mp4)</translation>
    </message>
</context>
<context>
    <name>TemperatureDlg</name>
    <message>
        <source>Dialog</source>
        <translation>대화상자</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>모두 선택</translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation>모두 선택 해제</translation>
    </message>
    <message>
        <source>Auto Y Range</source>
        <translation>Y 범위 자동</translation>
    </message>
    <message>
        <source>X Range Full</source>
        <translation>X 범위 전체</translation>
    </message>
    <message>
        <source>View</source>
        <translation>보기</translation>
    </message>
    <message>
        <source>Capture Graph to Clipboard (Ctrl-C)</source>
        <translation>그래프를 클립보드로 캡처 (Ctrl-C)</translation>
    </message>
    <message>
        <source>Record Temperature Start (Ctrl-R)</source>
        <translation>온도 기록 시작 (Ctrl-R)</translation>
    </message>
    <message>
        <source>Graph</source>
        <translation>그래프</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>온도</translation>
    </message>
    <message>
        <source>[Deselect]</source>
        <translation>[선택 해제]</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>시작</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>중지</translation>
    </message>
    <message>
        <source>Keep the view&apos;s width and show the newest samples</source>
        <translation>보기 폭을 유지하고 최신 샘플을 표시</translation>
    </message>
    <message>
        <source>Follow</source>
        <translation>따라가기</translation>
    </message>
</context>
</TS>
